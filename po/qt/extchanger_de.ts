<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>MainForm</name>
    <message>
        <source>Drag&amp;Drop Extension changer</source>
        <translation>Drag&amp;Drop-Endungswechsler</translation>
    </message>
    <message>
        <source>Input extension (eg &quot;HTML&quot;)</source>
        <translation>Eingabe-Endung (z. B. &quot;HTML&quot;)</translation>
    </message>
    <message>
        <source>Output extension (eg &quot;HTM&quot;)</source>
        <translation>Ausgabe-Endung (z. B. &quot;HTM&quot;)</translation>
    </message>
    <message>
        <source>Program description</source>
        <translation>Programmbeschreibung</translation>
    </message>
    <message>
        <source>Conversion progress</source>
        <translation>Fortschritt der Umwandlung</translation>
    </message>
    <message>
        <source>Shows what this program does</source>
        <translation>Zeigt, was dieses Programm tut</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MainForm</name>
    <message>
        <source>Drag&amp;Drop Extension changer</source>
        <translation>Changeur d&apos;extension par glisser-déposer</translation>
    </message>
    <message>
        <source>Input extension (eg &quot;HTML&quot;)</source>
        <translation>Extension d&apos;entrée (ex. &quot;HTML&quot;)</translation>
    </message>
    <message>
        <source>Output extension (eg &quot;HTM&quot;)</source>
        <translation>Extension de sortie (ex. &quot;HTM&quot;)</translation>
    </message>
    <message>
        <source>Program description</source>
        <translation>Description du programme</translation>
    </message>
    <message>
        <source>Conversion progress</source>
        <translation>Progression de la conversion</translation>
    </message>
    <message>
        <source>Shows what this program does</source>
        <translation>Montre ce que fait ce programme</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Confirm</source>
        <translation>Confirmer</translation>
    </message>
</context>
</TS>

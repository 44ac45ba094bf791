<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>MainForm</name>
    <message>
        <source>Drag&amp;Drop Extension changer</source>
        <translation>Cambiador de extensiones por arrastrar y soltar</translation>
    </message>
    <message>
        <source>Input extension (eg &quot;HTML&quot;)</source>
        <translation>Extensión de entrada (p. ej. &quot;HTML&quot;)</translation>
    </message>
    <message>
        <source>Output extension (eg &quot;HTM&quot;)</source>
        <translation>Extensión de salida (p. ej. &quot;HTM&quot;)</translation>
    </message>
    <message>
        <source>Program description</source>
        <translation>Descripción del programa</translation>
    </message>
    <message>
        <source>Conversion progress</source>
        <translation>Progreso de la conversión</translation>
    </message>
    <message>
        <source>Shows what this program does</source>
        <translation>Muestra lo que hace este programa</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>MainForm</name>
    <message>
        <source>Drag&amp;Drop Extension changer</source>
        <translation>Trocador de extensões por arrastar e soltar</translation>
    </message>
    <message>
        <source>Input extension (eg &quot;HTML&quot;)</source>
        <translation>Extensão de entrada (ex.: &quot;HTML&quot;)</translation>
    </message>
    <message>
        <source>Output extension (eg &quot;HTM&quot;)</source>
        <translation>Extensão de saída (ex.: &quot;HTM&quot;)</translation>
    </message>
    <message>
        <source>Program description</source>
        <translation>Descrição do programa</translation>
    </message>
    <message>
        <source>Conversion progress</source>
        <translation>Progresso da conversão</translation>
    </message>
    <message>
        <source>Shows what this program does</source>
        <translation>Mostra o que este programa faz</translation>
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

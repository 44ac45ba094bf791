<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>MainForm</name>
    <message>
        <source>Drag&amp;Drop Extension changer</source>
        <translation>ドラッグ＆ドロップ拡張子チェンジャー</translation>
    </message>
    <message>
        <source>Input extension (eg &quot;HTML&quot;)</source>
        <translation>入力の拡張子 (例 &quot;HTML&quot;)</translation>
    </message>
    <message>
        <source>Output extension (eg &quot;HTM&quot;)</source>
        <translation>出力の拡張子 (例 &quot;HTM&quot;)</translation>
    </message>
    <message>
        <source>Program description</source>
        <translation>プログラムの説明</translation>
    </message>
    <message>
        <source>Conversion progress</source>
        <translation>変換の進み具合</translation>
    </message>
    <message>
        <source>Shows what this program does</source>
        <translation>このプログラムの機能を表示します</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Confirm</source>
        <translation>確認</translation>
    </message>
</context>
</TS>

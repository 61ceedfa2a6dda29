<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The translation tests' catalogue: one text of the File menu in Esperanto. -->
<TS version="2.1" language="eo">
<context>
    <name>orvantel::MainMenu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Dosiero</translation>
    </message>
</context>
</TS>

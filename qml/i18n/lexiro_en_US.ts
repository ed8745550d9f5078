<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Lexiro Image To Text Converter for Mac</source>
        <translation>Lexiro Image To Text Converter</translation>
    </message>
</context>
</TS>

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
<context>
    <name>main</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>OcrSettings</name>
    <message>
        <source>IDS_TITLE_READY_TO_START</source>
        <translation>Convert Settings</translation>
    </message>
    <message>
        <source>IDS_SELECT_IMAGES_FILES</source>
        <translation>Choose file to convert</translation>
    </message>
    <message>
        <source>PAGE_DEWARP_DETAIL</source>
        <translation>Dewarping the distorted images before convert.</translation>
    </message>
    <message>
        <source>PAGE_DETACT_TABLES_DETAIL</source>
        <translation>Enable this option If the image contains a table</translation>
    </message>
</context>
<context>
    <name>LangSetting</name>
    <message>
        <source>IDS_LANGUAGE_SETTING</source>
        <translation>Language Settings</translation>
    </message>
    <message>
        <source>IDS_PRESS_ENTER_SEARCH_LANGUAGES</source>
        <translation>Type a keyword and press Enter to search</translation>
    </message>
    <message>
        <source>IDS_MORE_LANGUAGES_MORE_SLOWER?</source>
        <translation>Selecting more languages makes recognition slower and requires more memory.Continue?</translation>
    </message>
</context>
</TS>

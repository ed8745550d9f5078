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
        <translation>Selecting more languages makes recognition slower and requires more memory. Continue?</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>MENU_RECENTS</source>
        <translation>Recent Projects</translation>
    </message>
    <message>
        <source>MENU_HELP</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>IDS_FILES_MODE_DESC</source>
        <translation>Each image will be converted into a file separately.</translation>
    </message>
    <message>
        <source>IDS_LIST_MODE_DESC</source>
        <translation>All images are converted into a single list file. One image per line.</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_TO_DEL_IMAGE</source>
        <translation>Confirm to delete image?</translation>
    </message>
</context>
<context>
    <name>MainListMode</name>
    <message>
        <source>IDS_LISTMODE_SETTINGS</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>IDS_LISTMODE_WILL_CLEAR_MODIFIES</source>
        <translation>This operation will clear all modifications. Want to continue?</translation>
    </message>
</context>
<context>
    <name>ListModeSetting</name>
    <message>
        <source>IDS_TITLE_LISTMODE_SETTING</source>
        <translation>List Mode Settings</translation>
    </message>
</context>
<context>
    <name>ListModeItemEdit</name>
    <message>
        <source>IDS_CONFIRM_REMOVE_FIELD?</source>
        <translation>Confirm to delete the field?</translation>
    </message>
</context>
<context>
    <name>ExportSetting</name>
    <message>
        <source>IDS_SELECT_EXPORT_SAVE_PATH</source>
        <translation>Choose a location</translation>
    </message>
    <message>
        <source>IDS_TITLE_READY_TO_EXPORT</source>
        <translation>Export Settings</translation>
    </message>
    <message>
        <source>IDS_MERGE_ALL:</source>
        <translation>Merge Files:</translation>
    </message>
    <message>
        <source>IDS_MERGE_PDF:</source>
        <translation>Split PDF File:</translation>
    </message>
    <message>
        <source>IDS_EXPORTING...</source>
        <translation>Exporting...</translation>
    </message>
</context>
<context>
    <name>RecentProjects</name>
    <message>
        <source>IDS_TITLE_RECENTS</source>
        <translation>Recent Projects</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_TO_LOAD_PROJECT?</source>
        <translation>Confirm to load this project?</translation>
    </message>
    <message>
        <source>IDS_CONFIRM_TO_REMOVE_PROJECT?</source>
        <translation>Confirm to delete this project?</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>zavix</name>
    <message id="common_dialog.notice">
        <source>Notice</source>
        <translation>お知らせ</translation>
    </message>
    <message id="common_dialog.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="common_dialog.cancel">
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message id="app_bar.language">
        <source>Language</source>
        <translation>言語</translation>
    </message>
</context>
</TS>

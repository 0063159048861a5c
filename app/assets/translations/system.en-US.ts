<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>zavix</name>
    <message id="common_dialog.notice">
        <source>Notice</source>
        <translation>Notice</translation>
    </message>
    <message id="common_dialog.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="common_dialog.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="app_bar.language">
        <source>Language</source>
        <translation>Language</translation>
    </message>
</context>
</TS>

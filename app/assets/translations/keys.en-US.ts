<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>zavix</name>
    <message id="keys.title">
        <source>Keyboard shortcuts</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message id="keys.open_files">
        <source>Open MP4 or RCV files</source>
        <translation>Open MP4 or RCV files</translation>
    </message>
    <message id="keys.open_folder">
        <source>Open a folder</source>
        <translation>Open a folder</translation>
    </message>
    <message id="keys.info_panel">
        <source>Show or hide the information panel</source>
        <translation>Show or hide the information panel</translation>
    </message>
    <message id="keys.file_list">
        <source>Show or hide the file list</source>
        <translation>Show or hide the file list</translation>
    </message>
    <message id="keys.play_pause">
        <source>Play or pause</source>
        <translation>Play or pause</translation>
    </message>
    <message id="keys.skip">
        <source>15 seconds back / forward</source>
        <translation>15 seconds back / forward</translation>
    </message>
    <message id="keys.events">
        <source>Next / previous event</source>
        <translation>Next / previous event</translation>
    </message>
    <message id="keys.frames">
        <source>One frame forward / back</source>
        <translation>One frame forward / back</translation>
    </message>
    <message id="keys.speed">
        <source>Faster / slower / normal speed</source>
        <translation>Faster / slower / normal speed</translation>
    </message>
    <message id="keys.snapshot">
        <source>Save the pictures on screen</source>
        <translation>Save the pictures on screen</translation>
    </message>
    <message id="keys.full_screen">
        <source>Full screen (also a double click on the video)</source>
        <translation>Full screen (also a double click on the video)</translation>
    </message>
    <message id="keys.leave_full_screen">
        <source>Leave full screen</source>
        <translation>Leave full screen</translation>
    </message>
    <message id="keys.help">
        <source>This list</source>
        <translation>This list</translation>
    </message>
    <message id="keys.focus">
        <source>Move the focus</source>
        <translation>Move the focus</translation>
    </message>
    <message id="keys.close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="keys.no_next_event">
        <source>No next event</source>
        <translation>No next event</translation>
    </message>
    <message id="keys.no_previous_event">
        <source>No previous event</source>
        <translation>No previous event</translation>
    </message>
</context>
</TS>

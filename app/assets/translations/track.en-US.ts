<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>zavix</name>
    <message id="track_export.menu">
        <source>Export track…</source>
        <translation>Export track…</translation>
    </message>
    <message id="track_export.title">
        <source>Export track</source>
        <translation>Export track</translation>
    </message>
    <message id="track_export.format">
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message id="track_export.utc_offset">
        <source>UTC offset</source>
        <translation>UTC offset</translation>
    </message>
    <message id="track_export.utc_offset_note">
        <source>The camera's offset from UTC, e.g. +09:00. Left empty, times are written as the camera's clock shows them.</source>
        <translation>The camera's offset from UTC, e.g. +09:00. Left empty, times are written as the camera's clock shows them.</translation>
    </message>
    <message id="track_export.utc_offset_invalid">
        <source>Write the offset as +09:00 or -05:30.</source>
        <translation>Write the offset as +09:00 or -05:30.</translation>
    </message>
    <message id="track_export.rcv_zone">
        <source>RCV recordings carry their time zone; times are written in UTC.</source>
        <translation>RCV recordings carry their time zone; times are written in UTC.</translation>
    </message>
    <message id="track_export.ok">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="track_export.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="track_export.save_title">
        <source>Save track</source>
        <translation>Save track</translation>
    </message>
    <message id="track_export.saved">
        <source>Track exported</source>
        <translation>Track exported</translation>
    </message>
    <message id="track_export.open_folder">
        <source>Open folder</source>
        <translation>Open folder</translation>
    </message>
    <message id="track_export.no_telemetry">
        <source>No telemetry in this recording</source>
        <translation>No telemetry in this recording</translation>
    </message>
    <message id="track_export.no_fix">
        <source>No position fix in this recording — the file has an empty track</source>
        <translation>No position fix in this recording — the file has an empty track</translation>
    </message>
    <message id="track_export.exists">
        <source>The file exists; it is not replaced. Choose another name.</source>
        <translation>The file exists; it is not replaced. Choose another name.</translation>
    </message>
    <message id="track_export.write_error">
        <source>The track cannot be written.</source>
        <translation>The track cannot be written.</translation>
    </message>
</context>
</TS>

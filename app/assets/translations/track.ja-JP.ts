<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>zavix</name>
    <message id="track_export.menu">
        <source>Export track…</source>
        <translation>トラックを書き出す…</translation>
    </message>
    <message id="track_export.title">
        <source>Export track</source>
        <translation>トラックの書き出し</translation>
    </message>
    <message id="track_export.format">
        <source>Format</source>
        <translation>形式</translation>
    </message>
    <message id="track_export.utc_offset">
        <source>UTC offset</source>
        <translation>UTCとの時差</translation>
    </message>
    <message id="track_export.utc_offset_note">
        <source>The camera's offset from UTC, e.g. +09:00. Left empty, times are written as the camera's clock shows them.</source>
        <translation>カメラのUTCとの時差（例: +09:00）。空欄の場合、時刻はカメラの時計のまま書き出されます。</translation>
    </message>
    <message id="track_export.utc_offset_invalid">
        <source>Write the offset as +09:00 or -05:30.</source>
        <translation>時差は +09:00 や -05:30 の形で入力してください。</translation>
    </message>
    <message id="track_export.rcv_zone">
        <source>RCV recordings carry their time zone; times are written in UTC.</source>
        <translation>RCVファイルはタイムゾーンを含むため、時刻はUTCで書き出されます。</translation>
    </message>
    <message id="track_export.ok">
        <source>Export</source>
        <translation>書き出す</translation>
    </message>
    <message id="track_export.cancel">
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message id="track_export.save_title">
        <source>Save track</source>
        <translation>トラックの保存</translation>
    </message>
    <message id="track_export.saved">
        <source>Track exported</source>
        <translation>トラックを書き出しました</translation>
    </message>
    <message id="track_export.open_folder">
        <source>Open folder</source>
        <translation>フォルダを開く</translation>
    </message>
    <message id="track_export.no_telemetry">
        <source>No telemetry in this recording</source>
        <translation>この録画にはテレメトリがありません</translation>
    </message>
    <message id="track_export.no_fix">
        <source>No position fix in this recording — the file has an empty track</source>
        <translation>この録画には測位データがありません — トラックは空のまま書き出されました</translation>
    </message>
    <message id="track_export.exists">
        <source>The file exists; it is not replaced. Choose another name.</source>
        <translation>同名のファイルがあるため上書きしません。別の名前を選んでください。</translation>
    </message>
    <message id="track_export.write_error">
        <source>The track cannot be written.</source>
        <translation>トラックを書き出せません。</translation>
    </message>
</context>
</TS>

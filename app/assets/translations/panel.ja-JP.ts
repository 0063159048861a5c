<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>zavix</name>
    <message id="google_map.error_no_internet">
        <source>No internet connection</source>
        <translation>インターネットに接続されていません</translation>
    </message>
    <message id="google_map.error_no_gps_data">
        <source>No GPS data</source>
        <translation>GPSデータがありません</translation>
    </message>
</context>
</TS>

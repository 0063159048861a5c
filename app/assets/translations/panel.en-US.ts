<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>zavix</name>
    <message id="google_map.error_no_internet">
        <source>No internet connection</source>
        <translation>No internet connection</translation>
    </message>
    <message id="google_map.error_no_gps_data">
        <source>No GPS data</source>
        <translation>No GPS data</translation>
    </message>
</context>
</TS>

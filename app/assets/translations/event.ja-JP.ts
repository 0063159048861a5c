<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>zavix</name>
    <message id="vigl_event.distraction">
        <source>Distraction</source>
        <translation>脇見</translation>
    </message>
    <message id="vigl_event.yawning">
        <source>Yawning</source>
        <translation>あくび</translation>
    </message>
    <message id="vigl_event.drowsiness">
        <source>Drowsiness</source>
        <translation>居眠り</translation>
    </message>
    <message id="vigl_event.phone">
        <source>Phone</source>
        <translation>通話</translation>
    </message>
    <message id="vigl_event.smoke">
        <source>Smoking</source>
        <translation>喫煙</translation>
    </message>
    <message id="vigl_event.seatbelt">
        <source>Seat belt</source>
        <translation>シートベルト</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>zavix</name>
    <message id="vigl_event.distraction">
        <source>Distraction</source>
        <translation>Distraction</translation>
    </message>
    <message id="vigl_event.yawning">
        <source>Yawning</source>
        <translation>Yawning</translation>
    </message>
    <message id="vigl_event.drowsiness">
        <source>Drowsiness</source>
        <translation>Drowsiness</translation>
    </message>
    <message id="vigl_event.phone">
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message id="vigl_event.smoke">
        <source>Smoking</source>
        <translation>Smoking</translation>
    </message>
    <message id="vigl_event.seatbelt">
        <source>Seat belt</source>
        <translation>Seat belt</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>zavix</name>
    <message id="recover.done">
        <source>Recovered %1 of video</source>
        <translation>Recovered %1 of video</translation>
    </message>
    <message id="recover.front">
        <source>Front camera</source>
        <translation>Front camera</translation>
    </message>
    <message id="recover.rear">
        <source>Rear camera</source>
        <translation>Rear camera</translation>
    </message>
    <message id="recover.error_source">
        <source>The recording cannot be read, or it is not an MP4 file.</source>
        <translation>The recording cannot be read, or it is not an MP4 file.</translation>
    </message>
    <message id="recover.error_reference">
        <source>The reference recording cannot be used. Choose another recording of the same camera.</source>
        <translation>The reference recording cannot be used. Choose another recording of the same camera.</translation>
    </message>
    <message id="recover.error_mismatch">
        <source>The reference recording was made with other video or audio settings. Choose a recording of the same camera.</source>
        <translation>The reference recording was made with other video or audio settings. Choose a recording of the same camera.</translation>
    </message>
    <message id="recover.error_write">
        <source>The recovered file cannot be written next to the recording.</source>
        <translation>The recovered file cannot be written next to the recording.</translation>
    </message>
    <message id="recover.error_nothing">
        <source>Nothing could be recovered from the recording.</source>
        <translation>Nothing could be recovered from the recording.</translation>
    </message>
    <message id="recover.error_unavailable">
        <source>The recording could not be recovered.</source>
        <translation>The recording could not be recovered.</translation>
    </message>
</context>
</TS>

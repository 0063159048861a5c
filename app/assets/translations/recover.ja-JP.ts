<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>zavix</name>
    <message id="recover.done">
        <source>Recovered %1 of video</source>
        <translation>%1 の映像を復元しました</translation>
    </message>
    <message id="recover.front">
        <source>Front camera</source>
        <translation>フロントカメラ</translation>
    </message>
    <message id="recover.rear">
        <source>Rear camera</source>
        <translation>リアカメラ</translation>
    </message>
    <message id="recover.error_source">
        <source>The recording cannot be read, or it is not an MP4 file.</source>
        <translation>録画ファイルを読み込めないか、MP4ファイルではありません。</translation>
    </message>
    <message id="recover.error_reference">
        <source>The reference recording cannot be used. Choose another recording of the same camera.</source>
        <translation>参照用の録画ファイルを使用できません。同じカメラの別の録画ファイルを選択してください。</translation>
    </message>
    <message id="recover.error_mismatch">
        <source>The reference recording was made with other video or audio settings. Choose a recording of the same camera.</source>
        <translation>参照用の録画ファイルは映像または音声の設定が異なります。同じカメラの録画ファイルを選択してください。</translation>
    </message>
    <message id="recover.error_write">
        <source>The recovered file cannot be written next to the recording.</source>
        <translation>復元したファイルを録画ファイルと同じ場所に書き込めません。</translation>
    </message>
    <message id="recover.error_nothing">
        <source>Nothing could be recovered from the recording.</source>
        <translation>録画ファイルから復元できるデータがありませんでした。</translation>
    </message>
    <message id="recover.error_unavailable">
        <source>The recording could not be recovered.</source>
        <translation>録画ファイルを復元できませんでした。</translation>
    </message>
</context>
</TS>

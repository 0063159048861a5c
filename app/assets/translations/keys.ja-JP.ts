<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>zavix</name>
    <message id="keys.title">
        <source>Keyboard shortcuts</source>
        <translation>キーボードショートカット</translation>
    </message>
    <message id="keys.open_files">
        <source>Open MP4 or RCV files</source>
        <translation>MP4 または RCV ファイルを開く</translation>
    </message>
    <message id="keys.open_folder">
        <source>Open a folder</source>
        <translation>フォルダーを開く</translation>
    </message>
    <message id="keys.info_panel">
        <source>Show or hide the information panel</source>
        <translation>情報パネルの表示/非表示</translation>
    </message>
    <message id="keys.file_list">
        <source>Show or hide the file list</source>
        <translation>ファイル一覧の表示/非表示</translation>
    </message>
    <message id="keys.play_pause">
        <source>Play or pause</source>
        <translation>再生/一時停止</translation>
    </message>
    <message id="keys.skip">
        <source>15 seconds back / forward</source>
        <translation>15 秒戻る/進む</translation>
    </message>
    <message id="keys.events">
        <source>Next / previous event</source>
        <translation>次/前のイベント</translation>
    </message>
    <message id="keys.frames">
        <source>One frame forward / back</source>
        <translation>1 フレーム進む/戻る</translation>
    </message>
    <message id="keys.speed">
        <source>Faster / slower / normal speed</source>
        <translation>速く/遅く/標準の速度</translation>
    </message>
    <message id="keys.snapshot">
        <source>Save the pictures on screen</source>
        <translation>表示中の画像を保存</translation>
    </message>
    <message id="keys.full_screen">
        <source>Full screen (also a double click on the video)</source>
        <translation>全画面表示 (映像のダブルクリックでも)</translation>
    </message>
    <message id="keys.leave_full_screen">
        <source>Leave full screen</source>
        <translation>全画面表示を終了</translation>
    </message>
    <message id="keys.help">
        <source>This list</source>
        <translation>この一覧</translation>
    </message>
    <message id="keys.focus">
        <source>Move the focus</source>
        <translation>フォーカスの移動</translation>
    </message>
    <message id="keys.close">
        <source>Close</source>
        <translation>終了</translation>
    </message>
    <message id="keys.no_next_event">
        <source>No next event</source>
        <translation>次のイベントはありません</translation>
    </message>
    <message id="keys.no_previous_event">
        <source>No previous event</source>
        <translation>前のイベントはありません</translation>
    </message>
</context>
</TS>

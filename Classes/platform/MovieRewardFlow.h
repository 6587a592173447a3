#pragma once

// The rewarded video that pays for a continue, from the player's request to the outcome: an
// unavailable video and an unfinished one each end in their message box; a finished one grants the
// continue (the caller plays its sound and continues the play).
class MovieRewardFlow {
  public:
    enum Result {
        RESULT_IDLE,         // no video was started
        RESULT_WAITING,      // the video is on screen; call Update next frame
        RESULT_REWARDED,     // watched to the end: grant the continue
        RESULT_NOT_LOADED,   // no video was loaded; the first message box was shown
        RESULT_NOT_REWARDED, // closed before the end; the second message box was shown
    };
    static constexpr const char* kErrorTitle = "動画再生エラー";
    static constexpr const char* kNotLoadedText =
        "通信に失敗した為、動画を再生できませんでした。通信環境の良い場所での動画再生をお願い致します。";
    static constexpr const char* kNotRewardedText =
        "動画の再生が正常に完了しませんでした。時間を置いてから、お試し下さい。";

    // Displays the video if one is loaded (then Update in the same frame).
    Result Start();
    // Polls the video once (once per frame while waiting).
    Result Update();
    bool IsWaiting() const { return m_waiting; }

  private:
    bool m_waiting = false;
};

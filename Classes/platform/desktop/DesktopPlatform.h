#pragma once

// Installs the desktop's implementation behind every platform service: links and sharing open in
// the browser, the account uuid is made and kept locally, the rewarded video is an intermission of
// our own, the exit advert is a quit dialog, the message box a panel of our own, there is no
// third-party ad network (house adverts only when enabled), and the promotion page is fetched by a
// stand-in web view. Call once at start-up, after the engine's director exists.
void InstallDesktopPlatformServices();

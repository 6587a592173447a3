#pragma once
#include "platform/CommonInterface.h"
#include "platform/LineInterface.h"
#include "platform/TwitterInterface.h"

// Web pages and sharing on the desktop: everything opens in the browser.
class CommonInterface_Desktop : public CommonInterface {
  public:
    void UrlOpen(const char* url) override;
};

// LINE's web share page with the message.
class LineInterface_Desktop : public LineInterface {
  public:
    void Do(const char* text) override;
    // The web page cannot take a picture; the text is shared alone.
    void DoImage(const char* text) override;
};

// Twitter's web tweet page with the message.
class TwitterInterface_Desktop : public TwitterInterface {
  public:
    void Tweet(const char* text) override;
    // The two texts are tweeted as one, separated by a space.
    void Tweet(const char* text, const char* text2) override;
    int GetResult() override { return -1; }
};

/*
 * The factory sits in a function-local static, so it is constructed on first use, whichever
 * function runs first.
 */
#include "platform/WebViewInterface.h"

namespace {
WebViewInterface::Factory& factory() {
    static WebViewInterface::Factory f;
    return f;
}
} // namespace

void WebViewInterface::SetFactory(Factory f) {
    factory() = std::move(f);
}

WebViewInterface* WebViewInterface::Create() {
    return factory() ? factory()() : nullptr;
}

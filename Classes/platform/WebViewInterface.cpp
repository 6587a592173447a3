/*
 * Keeps the installed view factory in a function-local static; Create calls it, or returns null
 * while the slot is empty.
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

WebViewInterface::Factory WebViewInterface::GetFactory() {
    return factory();
}

WebViewInterface* WebViewInterface::Create() {
    return factory() ? factory()() : nullptr;
}

#include "platform/iMobileModule.h"

namespace {
// A plain pointer that is never destroyed at exit: observers may unregister from destructors that
// run during static destruction, after a function-local owner would already be gone.
iMobileModuleInterface*& slot() {
    static iMobileModuleInterface* s_module = nullptr;
    return s_module;
}
} // namespace

void iMobileModule::SetModule(iMobileModuleInterface* module) {
    if (module == slot()) {
        return;
    }
    iMobileModuleInterface* old = slot();
    slot() = nullptr;
    delete old;
    slot() = module;
}

iMobileModuleInterface* iMobileModule::GetModule() {
    return slot();
}

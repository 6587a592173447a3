#pragma once
#include <memory>

// One instance of T, created on first use and kept until process exit.
// T derives from Singleton<T>.
template <class T> class Singleton {
  public:
    static T* getInstance() {
        // A function-local static is initialised once even if two threads race to it.
        static std::unique_ptr<T> s_singleton(createInstance());
        return getReference(s_singleton);
    }

  protected:
    Singleton() = default;

  private:
    static T* createInstance() { return new T; }
    static T* getReference(const std::unique_ptr<T>& p) { return p.get(); }
};

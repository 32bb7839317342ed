// A stand-in for barcodeplugin: registers the tick delay, which answers at once
// with a value made from its argument so that tests can see what came back.
#include "runtime/plugin_interface.h"

#ifndef FAKE_PLUGIN_WITHOUT_DELAY
namespace {

int32_t delayIt(int32_t tim) {
  return tim * 2 + 1;
}

}  // namespace
#endif

extern "C" __attribute__((visibility("default"))) void VuskPluginMain(VuskResolver resolver) {
#ifndef FAKE_PLUGIN_WITHOUT_DELAY
  static const VuskMethodDefinition kDelay = {reinterpret_cast<VuskProc>(&delayIt), nullptr,
                                              "Delay_It(tim as integer) as Integer", 0};
  auto registerMethod =
      reinterpret_cast<VuskRegisterMethodProc>(resolver(kVuskEntryRegisterMethod));
  if (registerMethod) registerMethod(&kDelay);
#else
  (void)resolver;
#endif
}

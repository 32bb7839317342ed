// The plug-in's entry points, its function table, the negotiation of the drawing and event
// model when an instance is created, and the entries that answer errors or do nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image_check.h"
#include "plugin_host.h"

namespace upslabeltest {
namespace {

constexpr char kNoCoreGraphics[] =
    "CoreGraphics drawing model not supported, can't create a plugin instance.\n";
constexpr char kNoCocoa[] = "Cocoa event model not supported, can't create a plugin instance.\n";

using SetCalls = std::vector<std::pair<int, intptr_t>>;
// Expected entries have the form PluginHost::setValue records: the variable, then the value
// itself, which travels inside the pointer argument rather than behind it.
const std::pair<int, intptr_t> kDrawingModelCG{NPPVpluginDrawingModel, NPDrawingModelCoreGraphics};
const std::pair<int, intptr_t> kEventModelCocoa{NPPVpluginEventModel, NPEventModelCocoa};

// Tells whether the shared notice exists. The draw event answers 1 even when nothing is drawn, so
// only pixels that are not white decide.
bool drawsNotice(PluginHost& host, NPP instance) {
  Surface s = whiteSurface(300, 60);
  EXPECT_EQ(host.draw(instance, s.get()), 1);
  return inkOf(s.get()).pixels > 0;
}

TEST(EntryPoints, FillTheTableAndLeaveTheRest) {
  PluginHost host;
  EXPECT_EQ(host.initializeResult(), NPERR_NO_ERROR);
  EXPECT_EQ(host.entryPointsResult(), NPERR_NO_ERROR);
  const NPPluginFuncs& f = host.funcs();
  // The host filled the table with kUntouched bytes beforehand, so a correct size here was written
  // by the plug-in.
  EXPECT_EQ(f.size, sizeof(NPPluginFuncs));
  EXPECT_EQ(f.version, 11);
  const void* entries[] = {
      reinterpret_cast<const void*>(f.newp),          reinterpret_cast<const void*>(f.destroy),
      reinterpret_cast<const void*>(f.setwindow),     reinterpret_cast<const void*>(f.newstream),
      reinterpret_cast<const void*>(f.destroystream), reinterpret_cast<const void*>(f.asfile),
      reinterpret_cast<const void*>(f.writeready),    reinterpret_cast<const void*>(f.write),
      reinterpret_cast<const void*>(f.print),         reinterpret_cast<const void*>(f.event),
      reinterpret_cast<const void*>(f.urlnotify),     reinterpret_cast<const void*>(f.getvalue),
      reinterpret_cast<const void*>(f.setvalue)};
  // A pointer made up of the fill byte is what an entry still holds if NP_GetEntryPoints skipped
  // it; a null check alone would miss that.
  void* untouched;
  std::memset(&untouched, PluginHost::kUntouched, sizeof untouched);
  for (size_t i = 0; i < std::size(entries); ++i) {
    EXPECT_NE(entries[i], nullptr) << "entry " << i;
    EXPECT_NE(entries[i], untouched) << "entry " << i;
  }
  EXPECT_EQ(f.javaClass, untouched) << "not an entry of the plug-in";
}

// The browser's two answers, followed by what creating an instance must then give: the result, the
// text on standard output, and the calls back into the browser in their order.
struct NegotiationCase {
  const char* name;
  Answer coreGraphics;
  Answer cocoa;
  NPError result;
  std::string out;
  SetCalls setCalls;
  std::vector<int> queries;
};

// CoreGraphics is asked about and set before Cocoa is queried, so a refusal at the first step
// leaves one query and no set call. A failing query counts as a no.
TEST(Negotiation, OutcomesAndMessages) {
  const NegotiationCase cases[] = {
      {"both supported",
       Answer::kYes,
       Answer::kYes,
       NPERR_NO_ERROR,
       "",
       {kDrawingModelCG, kEventModelCocoa},
       {NPNVsupportsCoreGraphicsBool, NPNVsupportsCocoaBool}},
      {"no CoreGraphics",
       Answer::kNo,
       Answer::kYes,
       NPERR_INCOMPATIBLE_VERSION_ERROR,
       kNoCoreGraphics,
       {},
       {NPNVsupportsCoreGraphicsBool}},
      {"CoreGraphics query fails",
       Answer::kQueryFails,
       Answer::kYes,
       NPERR_INCOMPATIBLE_VERSION_ERROR,
       kNoCoreGraphics,
       {},
       {NPNVsupportsCoreGraphicsBool}},
      {"neither",
       Answer::kNo,
       Answer::kNo,
       NPERR_INCOMPATIBLE_VERSION_ERROR,
       kNoCoreGraphics,
       {},
       {NPNVsupportsCoreGraphicsBool}},
      // Refused after the drawing model has already been set.
      {"no Cocoa",
       Answer::kYes,
       Answer::kNo,
       NPERR_INCOMPATIBLE_VERSION_ERROR,
       kNoCocoa,
       {kDrawingModelCG},
       {NPNVsupportsCoreGraphicsBool, NPNVsupportsCocoaBool}},
      {"Cocoa query fails",
       Answer::kYes,
       Answer::kQueryFails,
       NPERR_INCOMPATIBLE_VERSION_ERROR,
       kNoCocoa,
       {kDrawingModelCG},
       {NPNVsupportsCoreGraphicsBool, NPNVsupportsCocoaBool}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginHost host;
    // The answers must be in place before newInstance, because the plug-in asks for them during
    // that call.
    host.coreGraphics = c.coreGraphics;
    host.cocoa = c.cocoa;
    FdCapture out(1), err(2);
    NPError result;
    NPP instance = host.newInstance(&result);
    const std::string errText = err.finish();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.finish(), c.out);
    EXPECT_EQ(errText, "");
    EXPECT_EQ(host.setValueCalls, c.setCalls);
    EXPECT_EQ(host.getValueCalls, c.queries);
    if (result == NPERR_NO_ERROR) {
      EXPECT_NE(instance->pdata, nullptr);
    } else {
      EXPECT_EQ(instance->pdata, nullptr) << "a refused instance keeps no record";
    }
  }
}

TEST(Notice, TwoInstancesShareOneNoticeThatOutlivesThem) {
  PluginHost host;
  NPError r1, r2;
  NPP first = host.newInstance(&r1);
  NPP second = host.newInstance(&r2);
  ASSERT_EQ(r1, NPERR_NO_ERROR);
  ASSERT_EQ(r2, NPERR_NO_ERROR);
  host.setWindow(first, 300, 60);
  host.setWindow(second, 300, 60);
  Surface a = whiteSurface(300, 60), b = whiteSurface(300, 60);
  host.draw(first, a.get());
  host.destroy(first);
  host.draw(second, b.get());
  // Two blank surfaces would also be equal, so the first must be shown to have ink before the
  // comparison means anything.
  EXPECT_GT(inkOf(a.get()).pixels, 0);
  EXPECT_EQ(differingPixels(a.get(), b.get(), 0), 0);
}

// The notice is made by the first instance that gets through the negotiation, never by a
// refused one, and is gone after NP_Shutdown. An instance kept alive across NP_Shutdown shows
// whether a notice exists.
TEST(Notice, MadeOnlyBySuccessfulInstancesAndReleasedAtShutdown) {
  PluginHost host;
  NPError result;
  NPP witness = host.newInstance(&result);
  ASSERT_EQ(result, NPERR_NO_ERROR);
  host.setWindow(witness, 300, 60);
  EXPECT_TRUE(drawsNotice(host, witness));

  // The host remembers the shutdown, so its destructor will not call NP_Shutdown a second time.
  // The witness stays live and can still be drawn, since the library remains loaded.
  EXPECT_EQ(host.shutdown(), NPERR_NO_ERROR);
  EXPECT_FALSE(drawsNotice(host, witness)) << "released by NP_Shutdown";

  // Both hosts use the same loaded library and so the same notice; what happens through this one
  // shows up in the witness of the other.
  PluginHost again;  // the library initialised anew
  // Refusing Cocoa rather than CoreGraphics lets the negotiation get as far as it can before
  // failing.
  again.cocoa = Answer::kNo;
  FdCapture out(1);
  again.newInstance(&result);
  EXPECT_EQ(result, NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_FALSE(drawsNotice(host, witness)) << "a refused instance makes no notice";
  again.cocoa = Answer::kYes;
  again.newInstance(&result);
  EXPECT_EQ(result, NPERR_NO_ERROR);
  out.finish();
  // The witness itself was not created anew, so the notice it draws comes from the instance made
  // through the second host.
  EXPECT_TRUE(drawsNotice(host, witness));
}

// With the only instance refused, no notice was ever made, and NP_Shutdown must cope with having
// none to release.
TEST(Notice, ShutdownWithoutAnySuccessfulInstance) {
  PluginHost host;
  host.coreGraphics = Answer::kNo;
  // Keeps the refusal message out of the test's own output.
  FdCapture out(1);
  NPError result;
  host.newInstance(&result);
  out.finish();
  EXPECT_EQ(result, NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(host.shutdown(), NPERR_NO_ERROR);
}

TEST(Values, EveryQueryAndEverySetIsAnError) {
  PluginHost host;
  NPError result;
  NPP instance = host.newInstance(&result);
  ASSERT_EQ(result, NPERR_NO_ERROR);
  // 1 name, 2 description, 15 the scriptable object, then variables of the models.
  const int variables[] = {1, 2, 15, 1000, 1001, 2001, 3001, 0, -1, 99999};
  for (int v : variables) {
    // The address of result serves only as a recognisable start value: if it is unchanged after
    // the call, getvalue wrote nothing.
    void* value = &result;
    EXPECT_EQ(host.funcs().getvalue(instance, static_cast<NPPVariable>(v), &value),
              NPERR_GENERIC_ERROR)
        << v;
    EXPECT_EQ(value, &result) << "nothing handed back for " << v;
    EXPECT_EQ(host.funcs().setvalue(instance, static_cast<NPNVariable>(v), nullptr),
              NPERR_GENERIC_ERROR)
        << v;
  }
}

TEST(Events, OnlyTheDrawEventIsHandled) {
  PluginHost host;
  NPError result;
  NPP instance = host.newInstance(&result);
  ASSERT_EQ(result, NPERR_NO_ERROR);
  host.setWindow(instance, 300, 60);
  // Relies on the event types being numbered consecutively, with the draw event outside this
  // range.
  for (int type = NPCocoaEventMouseDown; type <= NPCocoaEventTextInput; ++type) {
    NPCocoaEvent event{};
    event.type = static_cast<NPCocoaEventType>(type);
    EXPECT_EQ(host.handleEvent(instance, &event), 0) << "event type " << type;
  }
  EXPECT_EQ(host.handleEvent(instance, nullptr), 0) << "no event";

  // Value initialisation leaves the context null. The event still counts as handled, and the
  // proper draw afterwards shows that the instance keeps working.
  NPCocoaEvent draw{};
  draw.type = NPCocoaEventDrawRect;
  EXPECT_EQ(host.handleEvent(instance, &draw), 1) << "a draw event without a context";
  EXPECT_TRUE(drawsNotice(host, instance));
}

TEST(Streams, DataEntriesAnswerZeroAndOtherEntriesDoNothing) {
  PluginHost host;
  NPError result;
  NPP instance = host.newInstance(&result);
  ASSERT_EQ(result, NPERR_NO_ERROR);
  const NPPluginFuncs& f = host.funcs();
  NPStream stream{};
  // Starts at a value other than NP_ASFILEONLY, so the check below proves that newstream changed
  // it.
  uint16_t type = 1;
  char mime[] = "application/x-ups-label";
  EXPECT_EQ(f.newstream(instance, mime, &stream, true, &type), NPERR_NO_ERROR);
  EXPECT_EQ(type, NP_ASFILEONLY);
  char data[] = "label data";
  // Zero from writeready and write means no data is taken through the stream; the plug-in asks for
  // a finished file instead.
  EXPECT_EQ(f.writeready(instance, &stream), 0);
  EXPECT_EQ(f.write(instance, &stream, 0, sizeof data, data), 0);
  EXPECT_EQ(f.destroystream(instance, &stream, 0), NPERR_NO_ERROR);
  f.print(instance, nullptr);
  f.urlnotify(instance, "https://example.invalid/", 0, nullptr);
  EXPECT_EQ(host.destroy(instance), NPERR_NO_ERROR);
  // The host owns the NPP_t until its own end, so the instance may still be read after destroy.
  EXPECT_EQ(instance->pdata, nullptr);
}

}  // namespace
}  // namespace upslabeltest

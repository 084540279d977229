// The call-management page against the reference service: it shows the
// stored answer mode, status and numbers, fills in the service's forwarding
// when that arrives, and OK stores, applies and sends what was chosen.

#include "app/windows/call_management_window.h"

#include <QTimer>
#include <map>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/preferences_window_controls.h"
#include "engine/forwarding.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "skin/toolkit/dialogs.h"

namespace {

class CallManagementTest : public ::testing::Test {
 protected:
  // Alice comes up online against the reference service before each test, so every page opens with
  // a registered session whose forwarding the service can report.
  void SetUp() override {
    alice = std::make_unique<Alice>(service.Entry());
    alice->StartOnline();
  }
  Settings& settings() { return alice->program->settings(); }
  uint32_t Number(const char* name) {
    // The value starts at 12345, not zero, so a test that expects 0 cannot pass on the initial
    // value alone.
    uint32_t value = 12345;
    settings().ReadNumber(kRootKey, name, &value);
    return value;
  }
  std::string Text(const char* name) {
    std::string value;
    settings().ReadText(kRootKey, name, &value);
    return value;
  }
  // The service's forwarding as the session last heard it.
  bool ForwardingIs(int mode, const std::string& number) {
    // The forwarding reaches the session from the service some time after it is asked for, so the
    // check is polled until it holds.
    return WaitUntil([&] {
      const ForwardingState state = alice->phone().session().forwarding();
      return state.mode == mode && state.number == number;
    });
  }

  Service service;
  std::unique_ptr<Alice> alice;
};

TEST_F(CallManagementTest, ShowsTheStoredChoicesAndOkStoresAppliesAndForwards) {
  Settings& s = settings();
  // AMActive 0 with CFNA 1 should open the page with "pass on" chosen rather than "ring", and
  // UserStatus 1 with "shown as offline".
  s.WriteNumber(kRootKey, setting::AMActive, 0);
  s.WriteNumber(kRootKey, setting::CFNA, 1);
  s.WriteText(kRootKey, setting::CFNANumber, "2715550002");
  s.WriteNumber(kRootKey, setting::CFNAWait, 20);
  s.WriteText(kRootKey, setting::RefuseMessage, "In a meeting");
  s.WriteNumber(kRootKey, setting::UserStatus, 1);
  s.WriteNumber(kRootKey, setting::OfflineCallSMS, 1);
  s.WriteNumber(kRootKey, setting::AutoacceptAll, 0);
  // The service's forwarding is set to "always" beforehand, so the page has something to fill in
  // when the service answers its question.
  ASSERT_EQ(SetForwarding(alice->phone(), FORWARD_ALWAYS, "2715550003"), 0);
  ASSERT_TRUE(ForwardingIs(FORWARD_ALWAYS, "2715550003"));

  // The onShown hook runs while the modal page is open, inside RunCommand, and drives the page
  // until OK closes it.
  PageDriver driver;
  bool shown = false;
  driver.onShown[SECTION_CALLMGMT] = [&](SkinWindow* page) {
    shown = true;
    EXPECT_TRUE(IsWidgetChecked(page, CALLMGMT_ONCALLDEFLECT));
    EXPECT_FALSE(IsWidgetChecked(page, CALLMGMT_ONCALLRING));
    EXPECT_TRUE(IsWidgetChecked(page, CALLMGMT_SHOWOFFLINE));
    EXPECT_TRUE(IsWidgetChecked(page, CALLMGMT_OFFLINECALLSMS));
    EXPECT_FALSE(IsWidgetChecked(page, CALLMGMT_AUTOACCEPTALL));
    EXPECT_EQ(page::FieldText(page, CALLMGMT_ONCALLWAIT), "20");
    EXPECT_EQ(page::FieldText(page, CALLMGMT_REFUSETEXT), "In a meeting");
    // Only part of the number is checked, because the field shows the number in its written form
    // with separators.
    EXPECT_NE(page::FieldText(page, CALLMGMT_DEFLECTNUMBER).find("555"), std::string::npos);
    // The service's answer to the page's question fills the forwarding in.
    EXPECT_TRUE(WaitUntil([&] { return IsWidgetChecked(page, CALLMGMT_FWDUNCONDITIONAL); }));
    EXPECT_NE(page::FieldText(page, CALLMGMT_FWDNUMBER).find("0003"), std::string::npos);
    MatchesReference(*page, "callmgmt_page");

    page->DeliverCommand(CALLMGMT_FWDOFFLINE);
    EXPECT_FALSE(IsWidgetChecked(page, CALLMGMT_FWDUNCONDITIONAL)) << "one forwarding at a time";
    page->DeliverCommand(CALLMGMT_ONCALLREFUSE);
    EXPECT_FALSE(IsWidgetChecked(page, CALLMGMT_ONCALLDEFLECT));
    // 999 seconds is more than the engine takes; the check after OK expects the stored wait to be
    // kMaxNoAnswerWaitSeconds.
    page::SetFieldText(page, CALLMGMT_ONCALLWAIT, "999");  // beyond what the engine takes
    page::SetFieldText(page, CALLMGMT_REFUSETEXT, "Back at three");
    page->DeliverCommand(CALLMGMT_ONLINE);
    page->DeliverCommand(CALLMGMT_OK);
  };
  alice->main().RunCommand(MAIN_CALLMANAGEMENT);
  ASSERT_TRUE(shown);
  // Refusing with a text is stored as Autoanswer 1, with passing on and the answering machine both
  // off.
  EXPECT_EQ(Number(setting::Autoanswer), 1u);
  EXPECT_EQ(Number(setting::CFNA), 0u);
  EXPECT_EQ(Number(setting::AMActive), 0u);
  EXPECT_EQ(Number(setting::CFNAWait), static_cast<uint32_t>(kMaxNoAnswerWaitSeconds));
  EXPECT_EQ(Number(setting::UserStatus), 0u);
  EXPECT_EQ(Text(setting::RefuseMessage), "Back at three");
  EXPECT_EQ(alice->phone().settings.autoanswer, 1) << "applied to the engine";
  // Choosing "when offline" keeps the number the service reported, so the service must now hold
  // that mode with 2715550003.
  EXPECT_TRUE(ForwardingIs(FORWARD_WHEN_OFFLINE, "2715550003"))
      << int(alice->phone().session().forwarding().mode) << " " << alice->phone().session().forwarding().number;

  // Cancel keeps nothing.
  driver.onShown[SECTION_CALLMGMT] = [&](SkinWindow* page) {
    // The answering machine is chosen and then cancelled; Autoanswer and AMActive must keep the
    // values the OK above stored.
    page->DeliverCommand(CALLMGMT_ONCALLANSMC);
    page->DeliverCommand(CALLMGMT_CANCEL);
  };
  alice->main().RunCommand(MAIN_CALLMANAGEMENT);
  EXPECT_EQ(Number(setting::AMActive), 0u);
  EXPECT_EQ(Number(setting::Autoanswer), 1u);
}

TEST_F(CallManagementTest, WhereUnansweredCallsGo) {
  // The page runs here with a context of its own in which only "Bobby" is a contact, so the number
  // field is resolved through this lookupNumber alone.
  CallManagementContext context;
  context.settings = &settings();
  context.phone = &alice->phone();
  context.lookupNumber = [](const std::string& text, std::string* number) {
    *number = text == "Bobby" ? "2715550002" : text;
    return text == "Bobby";
  };
  struct Case {
    const char* name;
    const char* typed;
    const char* stored;
    uint32_t cfna;
  };
  const Case cases[] = {
      {"a contact's name gives the contact's number", "Bobby", "2715550002", 1},
      {"a number stays a number", "2715550009", "2715550009", 1},
      {"a name that is nobody's empties it", "Nobody Known", "", 0},
      {"an empty field switches passing on off", "", "", 0},
  };
  PageDriver driver;
  for (const Case& c : cases) {
    driver.onShown[SECTION_CALLMGMT] = [&](SkinWindow* page) {
      page->DeliverCommand(CALLMGMT_ONCALLDEFLECT);
      page::SetFieldText(page, CALLMGMT_DEFLECTNUMBER, c.typed);
      page->DeliverCommand(CALLMGMT_OK);
    };
    // RunCallManagementPage is called directly with the test's context instead of through the main
    // window command.
    RunCallManagementPage(alice->main(), context);
    EXPECT_EQ(Text(setting::CFNANumber), c.stored) << c.name;
    EXPECT_EQ(Number(setting::CFNA), c.cfna) << c.name;
  }
}

// The status "Offline": leaving it on the page brings the client back
// online before it registers with its new status; staying in it does not.
TEST_F(CallManagementTest, LeavingOfflineGoesOnlineAgain) {
  struct Case {
    const char* name;
    int box;
    uint32_t status;
    bool online;
  };
  // The three status boxes store UserStatus 0, 1 and 2; only leaving 2 should register the client
  // again.
  const Case cases[] = {
      {"online again", CALLMGMT_ONLINE, 0, true},
      {"online, shown as offline", CALLMGMT_SHOWOFFLINE, 1, true},
      {"staying offline", CALLMGMT_BEOFFLINE, 2, false},
  };
  PageDriver driver;
  ServerSession& session = alice->phone().session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Offline: the status stored, the client gone from the service.
    ASSERT_EQ(settings().WriteNumber(kRootKey, setting::UserStatus, 2), 0);
    alice->phone().settings.userStatus = 2;
    session.Unregister();
    session.ServerLost();
    ASSERT_FALSE(session.registering());
    ASSERT_FALSE(session.loggedOn());
    bool wasOffline = false;
    driver.onShown[SECTION_CALLMGMT] = [&](SkinWindow* page) {
      wasOffline = IsWidgetChecked(page, CALLMGMT_BEOFFLINE);
      page->DeliverCommand(c.box);
      page->DeliverCommand(CALLMGMT_OK);
    };
    alice->main().RunCommand(MAIN_CALLMANAGEMENT);
    EXPECT_TRUE(wasOffline);
    EXPECT_EQ(Number(setting::UserStatus), c.status);
    EXPECT_EQ(static_cast<uint32_t>(alice->phone().settings.userStatus), c.status) << "applied to the engine";
    // registering is read right after the page returns, so OK must start the registration before
    // it finishes.
    EXPECT_EQ(session.registering(), c.online);
    if (c.online) {
      EXPECT_TRUE(WaitUntil([&] { return session.loggedOn(); }));
    }
    EXPECT_EQ(session.loggedOn(), c.online);
  }
}

}  // namespace

// The authenticator page on screen with 200 accounts, in the wide layout: one tick of its
// one-second refresh (every secret decrypted and coded with one key read, the cards brought up
// to date and redrawn), with all codes hidden and with all of them shown, the clock one second
// further at each tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>

#include "config/app_config.h"
#include "pages/totp_page.h"
#include "services/app_binding.h"
#include "services/totp_service.h"
#include "services/totp_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/localization_scope.h"

namespace {

constexpr int kAccounts = 200;

struct Screen {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::LocalizationScope root{app::AppLocale{"en", "", "US"}};
    app::TotpPage* page = nullptr;
    int64_t seconds = 1700000000;

    Screen() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        tick();
        QList<app::TotpAccountDraft> drafts;
        for (int i = 0; i < kAccounts; ++i) {
            const QByteArray seed = QByteArray::number(i).rightJustified(20, '0');
            app::TotpAccountDraft draft;
            draft.issuer = QStringLiteral("Service %1").arg(i);
            draft.label = QStringLiteral("user%1@example.com").arg(i);
            draft.secret = app::TotpService::encodeBase32(
                reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
            drafts.push_back(draft);
        }
        (void)testsupport::runTask(app::TotpStore::addFromDrafts(drafts));
        app::AppTheme::apply(&root);
        root.resize(1400, 875);
        root.show();
        page = new app::TotpPage([](int) {}, {}, &root);
        page->setWideLayout(true);
        page->resize(1400, 875);
        page->show();
        testsupport::waitFor([&] { return !page->isShowingLoading(); }, 60000);
        QApplication::processEvents();
    }
    ~Screen() {
        delete page;
        app::Clock::setSource({});
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    void tick() {
        const int64_t now = ++seconds;
        app::Clock::setSource(
            [now] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); });
    }
    // What one timer tick costs the UI thread: the refresh and the redraw it causes.
    void refresh() {
        tick();
        testsupport::runTask(page->model()->refreshCodes());
        QApplication::processEvents();
    }
};

void BM_TotpPageTick(benchmark::State& state) {
    Screen screen;
    if (state.range(0) == 1) {
        for (const app::TotpItem& item : screen.page->model()->items()) {
            screen.page->model()->toggleRevealed(item.id);
        }
        QApplication::processEvents();
    }
    for (auto _ : state) {
        screen.refresh();
    }
    state.SetLabel(state.range(0) == 1 ? "200 accounts, all codes shown"
                                       : "200 accounts, codes hidden");
}
BENCHMARK(BM_TotpPageTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

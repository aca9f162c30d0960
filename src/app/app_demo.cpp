// App::load_demo: installs the built-in sample data.
#include "app/app.hpp"
#include "app/staging.hpp"
#include "core/adif.hpp"
#include "core/demo.hpp"
#include "core/lang.hpp"

void App::load_demo() {
    change([](Staging& s) { stage_demo(s); });
}

void stage_demo(Staging& s) {
    s.held.use_demo = true;
    // Replaces, never appends: loading twice gives the same rows.
    s.log = adif::parse(demo::station_log());
    s.held.log_name = std::string(lang::t("Log di esempio", "Sample log"));
    stage_lotw(s, parse_lotw(demo::lotw_report(), lang::t("dati di esempio", "sample data")));
    s.then([](App& app) {
        app.demo_activity = activity::parse(demo::activity_list(app.today())).table;
        ++app.activity_generation;
        app.selected.reset();
    });
}

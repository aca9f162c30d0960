// App::load_demo: installs the built-in sample data.
#include "app/app.hpp"
#include "core/adif.hpp"
#include "core/demo.hpp"
#include "core/lang.hpp"

void App::load_demo() {
    before_records_change();
    settings.use_demo = true;
    // Replaces, never appends: loading twice gives the same rows.
    log = adif::parse(demo::station_log());
    log_name = std::string(lang::t("Log di esempio", "Sample log"));
    set_lotw(demo::lotw_report(), lang::t("dati di esempio", "sample data"));
    demo_activity = activity::parse(demo::activity_list(today())).table;
    ++activity_generation;
    selected.reset();
}

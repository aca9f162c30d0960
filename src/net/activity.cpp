// LoTW's activity list: one request, as for the photo; the weekly check is the retry.
#include "core/lang.hpp"
#include "net/net.hpp"

namespace net {

Expected<std::string> fetch_activity(const Config& config) {
    auto got =
        agent(config).get(config.lotw_base + "/lotw-user-activity.csv", GetOptions{config.activity_limit, {}, {}});
    if (auto* failure = std::get_if<HttpFailure>(&got)) {
        if (failure->kind == HttpFailure::Kind::Cancelled)
            return fail(std::string(lang::t("Download annullato", "Download cancelled")));
        if (failure->kind == HttpFailure::Kind::Read)
            return fail(lang::f("download interrotto ({})", "download interrupted ({})", failure_text(*failure)));
        // Statuses of 400 and above end up here too, with failure_text giving for example "HTTP
        // 404".
        return fail(lang::f("LoTW non raggiungibile: {}", "LoTW not reachable: {}", failure_text(*failure)));
    }
    auto& response = std::get<HttpResponse>(got);
    // Agent::get returns a body cut at the limit as a response, not a failure, so without this
    // test a partial list would pass for a whole one.
    if (response.truncated)
        return fail(lang::f("elenco più grande di {}", "list larger than {}", size_text(config.activity_limit)));
    // `response` is a reference into `got`, so without the move the body would be copied.
    return std::move(response.body);
}

}  // namespace net

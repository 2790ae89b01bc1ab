// The catalogue of municipalities: fetching it, taking in the fetched or the kept one, the default
// choice, and what a failure says.
#include "app/catalogue_part.hpp"

#include <utility>

#include "app/app_state.hpp"

namespace kvarnlo {
namespace {

constexpr const char* COULD_NOT_FETCH_MUNICIPALITIES = N_("Kunde inte hämta kommuner: {error}");

}  // namespace

bool is_default_municipality_name(std::string_view name) {
  constexpr std::string_view WANTED = "enk\xC3\xB6ping";
  if (name.size() != WANTED.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != WANTED[i]) return false;
  }
  return true;
}

void start_municipality_fetch(AppState& state) {
  if (is_paused(state.service.taxonomy, state.env.now())) {
    state.service.retry_catalogue = true;
    make_status(state.status,
                beside_kept_list(state.ads, state.env, pause_status_maker(state.service.taxonomy)));
    return;
  }
  state.service.retry_catalogue = false;
  auto work = [sender = state.sender, fetch = state.env.fetch_municipalities] {
    std::optional<ServiceRefusal> refused;
    auto result = fetch(refused);
    sender.send(Municipalities{std::move(result), std::move(refused)});
  };
  if (!state.env.spawn(work)) {
    // Reported like any failed fetch, in the next frame.
    state.sender.send(Municipalities{fail(NO_THREAD_ERROR)});
  }
}

bool take_fetched_catalogue(CataloguePart& catalogue, std::vector<Municipality> list,
                            const AppEnv& env) {
  const bool same_as_kept = catalogue.is_kept && catalogue.list == list;
  catalogue.is_kept = false;
  catalogue.failure.reset();
  if (env.keep_catalogue) env.keep_catalogue(list);
  // The kept catalogue already chose the default and started the ad fetch.
  if (same_as_kept) return false;
  catalogue.list = std::move(list);
  return true;
}

void catalogue_arrived(AppState& state) {
  if (state.settings.selected.empty()) {
    for (const Municipality& m : state.catalogue.list) {
      if (!is_default_municipality_name(m.name)) continue;
      state.settings.selected.insert(m.id);
      state.env.save_settings(state.settings);
      break;
    }
  }
  start_ad_fetch(state, false);
}

void catalogue_failed(AppState& state, const std::string& error) {
  if (state.catalogue.is_kept) {
    // The ad fetch started when the kept catalogue came. When its answer is already in, that
    // answer stays the status: it says what the window shows, whichever came first.
    const bool ads_answered = !state.fetch.loading && !state.settings.selected.empty();
    if (!ads_answered) fall_back_on_kept_catalogue(state, error, false);
  } else {
    make_status(state.status, [error] {
      return fill(tr(COULD_NOT_FETCH_MUNICIPALITIES), {{"error", shown_error(error)}});
    });
    if (state.catalogue.kept_read_pending && state.catalogue.list.empty())
      state.catalogue.failure = error;
  }
}

void fall_back_on_kept_catalogue(AppState& state, const std::string& error, bool fetch_ads) {
  if (fetch_ads) catalogue_arrived(state);
  make_status(state.status, [error] {
    return fill(TR("Kunde inte hämta kommuner: {error}. Visar sparad kommunlista."),
                {{"error", shown_error(error)}});
  });
}

std::vector<SearchFailure> named_failures(const CataloguePart& catalogue,
                                          std::vector<SearchFailure> failures) {
  for (SearchFailure& f : failures)
    for (const Municipality& m : catalogue.list)
      if (m.id == f.municipality && !m.name.empty()) {
        f.municipality = m.name;
        break;
      }
  return failures;
}

std::string failure_lines(const std::vector<SearchFailure>& named) {
  std::string lines;
  for (const SearchFailure& f : named) {
    if (!lines.empty()) lines += '\n';
    lines.append(f.municipality).append(": ").append(shown_error(f.error));
  }
  return lines;
}

std::string failure_lines(const CataloguePart& catalogue,
                          const std::vector<SearchFailure>& failures) {
  return failure_lines(named_failures(catalogue, failures));
}

}  // namespace kvarnlo

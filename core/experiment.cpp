#include "core/experiment.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <variant>

#include "core/criteria.hpp"
#include "core/experiment_cache.hpp"
#include "core/experiment_setup.hpp"
#include "core/key_nodes.hpp"
#include "core/random.hpp"
#include "core/sample.hpp"

namespace orvelle {
namespace {

// What every repetition of one experiment reads: the key-node distribution with the hidden
// marks, kept on the network for the experiments after it, and the link weights.
class PreparedExperiment {
 public:
  PreparedExperiment(const ModularNetwork& network, const ExperimentSettings& settings)
      : network_(network), settings_(settings) {
    check_settings();
    setup_ = network.experiment_cache().key_nodes(network, settings.criterion, settings.hidden,
                                                  settings.seed);
    if (setup_->total() == 0) {
      throw ExperimentError(
          not_a_distribution(settings.criterion, network.module_sizes(), setup_->module_status));
    }
    if (settings.weighted) weights_ = random_link_weights(network.graph(), settings.seed);
  }

  const ModularNetwork& network() const { return network_; }
  const ExperimentSettings& settings() const { return settings_; }
  size_t tasks() const { return settings_.m.size() * repetitions(); }
  size_t repetitions() const { return static_cast<size_t>(std::max(settings_.repetitions, 0)); }

  Sampler sampler(std::span<int32_t> idx) const {
    return std::visit(
        [&](const auto& table) {
          return Sampler(network_.graph(), weights_, table, idx, setup_->node_hidden,
                         settings_.anfn);
        },
        setup_->key_nodes);
  }

 private:
  void check_settings() const {
    for (int32_t m : settings_.m) {
      if (m < 1) throw ExperimentError("every m must be at least 1, got " + std::to_string(m));
    }
    check_criterion(settings_.criterion, network_.module_sizes(), network_.n());
  }

  const ModularNetwork& network_;
  const ExperimentSettings& settings_;
  std::shared_ptr<const KeyNodeSetup> setup_;
  std::vector<float> weights_;
};

KeptSample kept_sample(int32_t m, const Sampler& sampler) {
  KeptSample sample;
  sample.m = m;
  for (int32_t p = 1; p <= sampler.member_count(); ++p) sample.nodes.push_back(sampler.member(p));
  sample.key_count = sampler.key_count();
  for (const auto& [p, q] : sampler.sub_network_links()) {
    if (p == q) continue;
    const int32_t one = sampler.member(p);
    const int32_t other = sampler.member(q);
    sample.link_first.push_back(std::min(one, other));
    sample.link_second.push_back(std::max(one, other));
  }
  return sample;
}

void append_degree_pairs(DegreePairs& pairs, int32_t m, int32_t repetition, const Sampler& sampler,
                         std::span<const int32_t> degrees) {
  for (int32_t p = 1; p <= sampler.member_count(); ++p) {
    const int32_t node = sampler.member(p);
    pairs.m.push_back(m);
    pairs.repetition.push_back(repetition);
    pairs.index.push_back(p);
    pairs.node.push_back(node);
    pairs.degree.push_back(degrees[static_cast<size_t>(node - 1)]);
    pairs.sampled_degree.push_back(sampler.sampled_degree(p));
    pairs.key.push_back(p <= sampler.key_count() ? 1 : 0);
  }
}

// The results of one experiment, filled task by task: task t is repetition t % R + 1 of the
// (t / R)-th m. Tasks may fill it from several threads, each writing only its own entries.
class ExperimentRun {
 public:
  explicit ExperimentRun(const PreparedExperiment& experiment)
      : experiment_(experiment), records_(experiment.tasks()) {
    const ExperimentSettings& settings = experiment.settings();
    if (settings.keep_samples) samples_.resize(settings.m.size());
    if (settings.degree_pairs) pairs_.resize(experiment.tasks());
  }

  void run_task(size_t task, Sampler& sampler) {
    const ExperimentSettings& settings = experiment_.settings();
    const size_t per_m = experiment_.repetitions();
    const int32_t m = settings.m[task / per_m];
    const auto repetition = static_cast<int32_t>(task % per_m + 1);
    UniformGenerator generator = UniformGenerator::for_stream(
        settings.seed,
        {kRepetitionStream, static_cast<uint64_t>(m), static_cast<uint64_t>(repetition)});
    sampler.draw(m, false, generator);
    const bool kept = settings.keep_samples && repetition == 1;
    const SampleMeasures measures = sampler.measure(kept || settings.degree_pairs);
    records_[task] = {
        m, repetition, measures.size, measures.largest, measures.components, measures.hidden};
    if (kept) samples_[task / per_m] = kept_sample(m, sampler);
    if (settings.degree_pairs) {
      append_degree_pairs(pairs_[task], m, repetition, sampler, experiment_.network().degrees());
    }
  }

  ExperimentResult result() && {
    ExperimentResult result;
    result.records = std::move(records_);
    result.samples = std::move(samples_);
    for (const DegreePairs& rows : pairs_) append_columns(result.pairs, rows);
    return result;
  }

 private:
  const PreparedExperiment& experiment_;
  std::vector<RepetitionRecord> records_;
  std::vector<KeptSample> samples_;
  std::vector<DegreePairs> pairs_;
};

// One thread's sampler for one experiment, over an index array of the network's cache that it
// keeps at 0 between samples and gives back, all 0, for the next experiment.
class WorkerSampler {
 public:
  explicit WorkerSampler(const PreparedExperiment& experiment)
      : cache_(experiment.network().experiment_cache()),
        idx_(cache_.take_index(experiment.network().n())),
        sampler_(experiment.sampler(idx_)) {}
  ~WorkerSampler() {
    sampler_.reset();
    cache_.give_back(std::move(idx_));
  }
  WorkerSampler(const WorkerSampler&) = delete;
  WorkerSampler& operator=(const WorkerSampler&) = delete;
  Sampler& get() { return sampler_; }

 private:
  ExperimentCache& cache_;
  std::vector<int32_t> idx_;
  Sampler sampler_;
};

// The draws an experiment makes, roughly: its key-node draws and link draws, and its
// distribution's pass over the nodes.
double estimated_work(const ModularNetwork& network, const ExperimentSettings& settings) {
  const double links_per_node =
      static_cast<double>(network.graph().entries()) / static_cast<double>(network.n());
  const double per_key =
      settings.anfn > 1.0f ? std::floor(settings.anfn) : settings.anfn * links_per_node;
  double draws = 0;
  for (int32_t m : settings.m) draws += static_cast<double>(m);
  return draws * std::max(settings.repetitions, 0) * (1 + per_key) +
         static_cast<double>(network.n());
}

// The experiments' positions, the most work first, so that threads that take them in turn
// end at about the same time.
std::vector<size_t> longest_first(const ModularNetwork& network,
                                  std::span<const ExperimentSettings> settings) {
  std::vector<double> work(settings.size());
  for (size_t k = 0; k < settings.size(); ++k) work[k] = estimated_work(network, settings[k]);
  std::vector<size_t> order(settings.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return work[a] > work[b]; });
  return order;
}

// The tasks of an experiment (task t repetition t % R + 1 of the (t / R)-th m), those of the
// largest m first, so that the threads that take them in turn end at about the same time: a
// task's work grows with its m, and the results do not depend on the order.
std::vector<size_t> largest_m_first(std::span<const int32_t> m, size_t repetitions) {
  std::vector<size_t> order(m.size() * repetitions);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return m[a / repetitions] > m[b / repetitions]; });
  return order;
}

}  // namespace

void append_columns(DegreePairs& into, const DegreePairs& from) {
  auto append = [](auto& to, const auto& rows) { to.insert(to.end(), rows.begin(), rows.end()); };
  append(into.m, from.m);
  append(into.repetition, from.repetition);
  append(into.index, from.index);
  append(into.node, from.node);
  append(into.degree, from.degree);
  append(into.sampled_degree, from.sampled_degree);
  append(into.key, from.key);
}

ExperimentResult run_experiment(const ModularNetwork& network, const ExperimentSettings& settings,
                                size_t threads, const InterruptPoll& interrupted) {
  const PreparedExperiment experiment(network, settings);
  ExperimentRun run(experiment);
  const size_t workers = thread_count(threads, experiment.tasks());
  const std::vector<size_t> order = largest_m_first(settings.m, experiment.repetitions());
  std::vector<std::unique_ptr<WorkerSampler>> samplers(workers);
  parallel_tasks(
      experiment.tasks(), workers,
      [&](size_t position, size_t worker, const std::atomic<bool>&) {
        if (!samplers[worker]) samplers[worker] = std::make_unique<WorkerSampler>(experiment);
        run.run_task(order[position], samplers[worker]->get());
      },
      interrupted);
  return std::move(run).result();
}

std::vector<ExperimentResult> run_experiments(const ModularNetwork& network,
                                              std::span<const ExperimentSettings> settings,
                                              size_t threads, const InterruptPoll& interrupted) {
  std::vector<ExperimentResult> results(settings.size());
  const size_t workers = thread_count(threads, settings.size());
  const std::vector<size_t> order = longest_first(network, settings);
  parallel_tasks(
      settings.size(), workers,
      [&](size_t position, size_t, const std::atomic<bool>& stop) {
        const size_t index = order[position];
        std::optional<PreparedExperiment> experiment;
        try {
          experiment.emplace(network, settings[index]);
        } catch (const ExperimentError& refused) {
          results[index].failure = refused.what();
          return;
        }
        ExperimentRun run(*experiment);
        WorkerSampler sampler(*experiment);
        for (size_t task = 0; task < experiment->tasks() && !stop; ++task) {
          run.run_task(task, sampler.get());
        }
        results[index] = std::move(run).result();
      },
      interrupted);
  return results;
}

}  // namespace orvelle

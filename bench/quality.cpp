// What a user of an encrypted vector store needs to decide how to search it,
// measured through libpel_arm64's exported functions on synthetic data:
//   - recall@10 of exact search among encoded vectors with an encoded query,
//     against exact search among the plain vectors under the same metric;
//   - recall@10 after the top K candidates of that search are decoded by the
//     record-set decode with the plain query and taken in its ranking;
//   - what the encoding leaves visible: how close a vector stays to its
//     encoding, and how well a query without the key, or under another key,
//     finds neighbours among encoded vectors;
//   - calls per second of encode_vector and of the record-set encode on 1, 2,
//     4 and 8 threads.
// Prints Markdown tables on stdout and its progress on stderr. The data come
// from --seed (printed), so a run can be repeated exactly.
//
//   pel_bench_quality [--seed=N] [--vectors=N] [--queries=N] [--dims=A,B,...]
//                     [--threads=N] [--scaling-seconds=S] [--scaling-only]
//                     [--library=PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "quality_codec.h"
#include "quality_data.h"
#include "quality_mismatch.h"
#include "quality_search.h"

namespace pel_bench {
namespace {

using Clock = std::chrono::steady_clock;

// These are the K of the "decode top K" columns; candidate_counts caps each one at the number of
// stored vectors.
constexpr int kCandidateCounts[] = {10, 20, 50, 100, 200};
// Both versions are measured on the same data, plain scores and truth, which measure_all computes
// once per metric.
constexpr int kVersions[] = {1, 2};
constexpr Metric kMetrics[] = {Metric::cosine, Metric::l2};
// The first count must stay 1, because print_scaling divides every row by the first row to get the
// speed-up.
constexpr int kThreadCounts[] = {1, 2, 4, 8};
// Records per call of the record-set encode in the thread-scaling table.
constexpr int kScalingRecords = 100;
// Vectors of each configuration encoded twice, and decoded with other
// parameters.
constexpr int kChecked = 100;

// These defaults hold when the matching --name=VALUE is absent; parse_options overwrites fields
// one by one and validates them after all arguments.
struct Options {
    std::uint64_t seed = 1;
    int vectors = 20000;
    int queries = 300;
    std::vector<int> dims = {384, 768};
    // hardware_concurrency may return 0 when it cannot tell, so the default is raised to at least
    // 1 thread.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double scaling_seconds = 2.0;
    bool scaling_only = false;
    std::string library = PEL_ARM64_PATH;
};

// Gives elapsed wall time in seconds as a double, from the steady clock, which does not jump when
// the system time is changed.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* metric_name(Metric metric) { return metric == Metric::cosine ? "COSINE" : "L2"; }

// One data set, version and metric.
struct Configuration {
    Kind kind;
    int dim;
    int version;
    Metric metric;
};

// Holds the search figures of one configuration. decoded_recall has one entry per element of
// candidate_counts, in the order of the table's columns.
struct SearchFigures {
    double correlation = 0.0;
    double encoded_recall = 0.0;
    std::vector<double> decoded_recall;  // one per candidate count
};

// Holds the leakage figures: mean_cosine is the mean cosine of stored vectors with their
// encodings, and both recalls come from queries that did not use the right key.
struct HidingFigures {
    double mean_cosine = 0.0;
    double plain_query_recall = 0.0;
    double other_key_recall = 0.0;
};

struct Result {
    Configuration configuration;
    SearchFigures search;
    HidingFigures hiding;
    // Wall time of measure for this configuration, printed on stderr as progress.
    double seconds = 0.0;
};

// What holds, or not, over every configuration.
struct Checks {
    // Starts true and is cleared by check_encoding the first time a re-encoding differs bitwise;
    // run turns a false into exit status 1.
    bool deterministic = true;
    // The tallies accumulate across all configurations, since every measure call is passed the
    // same Checks.
    std::vector<Mismatch> mismatches = make_mismatches();
};

// Takes each of kCandidateCounts capped at vectors and drops a repeat of the previous value. With
// 20000 vectors the list is 10, 20, 50, 100, 200; with 30 it is 10, 20, 30, since 50, 100 and 200
// all cap to 30. The last element is the largest, and measure asks nearest for that many
// candidates.
std::vector<int> candidate_counts(int vectors) {
    std::vector<int> counts;
    for (int k : kCandidateCounts) {
        if (counts.empty() || std::min(k, vectors) != counts.back()) {
            counts.push_back(std::min(k, vectors));
        }
    }
    return counts;
}

// Encodes each row on its own into the same row index of a new Rows of equal shape; since rows are
// independent, parallel_for may run them in any order.
Rows encode_rows(const Codec& codec, const Rows& rows, int threads) {
    Rows out(rows.count, rows.dim);
    parallel_for(rows.count, threads, [&](int i) { codec.encode_vector(rows.row(i), out.row(i)); });
    return out;
}

// Encodes the first vectors again and decodes them with other parameters.
void check_encoding(const Arm64& api, const Codec& codec, const Parameters& used, const Keys& keys,
                    const Rows& vectors, const Rows& encoded, Checks& checks) {
    const Rows first = vectors.head(kChecked);
    const Rows first_encoded = encoded.head(kChecked);
    std::vector<double> again(static_cast<std::size_t>(vectors.dim));
    for (int i = 0; i < first.count; ++i) {
        codec.encode_vector(first.row(i), again.data());
        // memcmp compares bit patterns, so the check demands identical doubles, not merely close
        // ones.
        if (std::memcmp(again.data(), first_encoded.row(i), again.size() * sizeof(double)) != 0) {
            checks.deterministic = false;
        }
    }
    // The same first vectors and their encodings go to tally_mismatches, which adds this
    // configuration's counts to the shared tallies.
    tally_mismatches(api, used, keys, first, first_encoded, checks.mismatches);
}

// Recall@10 after decoding the top K of the encoded search, for each K: the
// candidates of a query are encoded as one record set by encode, and decode
// reads the first K records of it with the plain query.
std::vector<double> decoded_recall(const Codec& codec, const DataSet& data, const Rows& encoded,
                                   const std::vector<std::vector<int>>& truth,
                                   const std::vector<std::vector<int>>& candidates, int threads) {
    // These are the same counts measure computed, whose largest value is the number of candidates
    // it asked nearest for.
    const std::vector<int> counts = candidate_counts(data.vectors.count);
    // Indexed [count][query]. Each call of the lambda writes only the slots of its own query, so
    // parallel calls never write the same element.
    std::vector<std::vector<std::vector<int>>> found(counts.size(),
                                                     std::vector<std::vector<int>>(truth.size()));
    parallel_for(data.queries.count, threads, [&](int q) {
        const std::vector<int>& chosen = candidates[static_cast<std::size_t>(q)];
        // Makes one encode call per query over all its candidates, in search order. The records
        // keep their ids, so decode's ranking can be mapped back to rows.
        const std::string text = codec.encode(record_set_text(data.vectors, chosen));
        const std::vector<std::size_t> ends = record_ends(text);
        // Each candidate must come back as exactly one record, or the offsets used below would cut
        // the text at the wrong places.
        if (ends.size() != chosen.size()) {
            throw std::runtime_error("encode returned " + std::to_string(ends.size()) + " records for " +
                                     std::to_string(chosen.size()));
        }
        // Checked on the first query only: the first stored record is compared, bit for bit, with
        // the row encode_rows produced for the same candidate.
        if (q == 0) {
            // The stored records must live in the space the encoded query is
            // searched in: the record-set encoding of a vector is its vector encoding.
            const std::vector<double> stored = stored_vector(text.substr(0, ends[0]));
            if (stored.size() != static_cast<std::size_t>(encoded.dim) ||
                std::memcmp(stored.data(), encoded.row(chosen[0]), stored.size() * sizeof(double)) != 0) {
                throw std::runtime_error("the record-set encode and encode_vector give different vectors");
            }
        }
        for (std::size_t c = 0; c < counts.size(); ++c) {
            const std::size_t k = static_cast<std::size_t>(counts[c]);
            // Cuts the encoded set just past the K-th record and closes the array, so decode sees
            // the first K records in search order. For K = 10, the text is everything up to
            // ends[9] followed by "]".
            const std::string ranked = codec.decode(data.queries.row(q), text.substr(0, ends[k - 1]) + "]");
            std::vector<int> ids = ids_in_order(ranked);
            // Fewer ids than records given means decode dropped records, which the run treats as
            // an error rather than as a lower recall.
            if (ids.size() != k) {
                throw std::runtime_error("decode returned " + std::to_string(ids.size()) + " records for " +
                                         std::to_string(k));
            }
            found[c][static_cast<std::size_t>(q)] = std::move(ids);
        }
    });
    std::vector<double> recall;
    // Gives one recall per candidate count, in the order of counts.
    for (const auto& lists : found) {
        recall.push_back(recall_at_10(truth, lists));
    }
    return recall;
}

Result measure(const Arm64& api, const Configuration& configuration, const Keys& keys, const DataSet& data,
               const Scores& plain, const std::vector<std::vector<int>>& truth, int threads, Checks& checks) {
    const Clock::time_point start = Clock::now();
    const char* space = metric_name(configuration.metric);
    // These are the parameters the configuration's vectors are encoded under; check_encoding hands
    // them to tally_mismatches.
    const Parameters used{keys.key, space, configuration.version};
    const Codec codec(api, used.key, used.space, used.version, configuration.dim);
    // Uses the same metric, version and dimension under keys.other, and serves only to encode
    // queries for the other-key recall.
    const Codec other(api, keys.other, space, configuration.version, configuration.dim);

    Result result;
    result.configuration = configuration;
    const Rows encoded = encode_rows(codec, data.vectors, threads);
    // Runs right after encoding, so the re-encoding is compared with the very output the searches
    // use.
    check_encoding(api, codec, used, keys, data.vectors, encoded, checks);
    const Rows encoded_queries = encode_rows(codec, data.queries, threads);

    const std::vector<int> counts = candidate_counts(data.vectors.count);
    {
        // The scores of every encoded query against every encoded vector live only in this block,
        // so they are freed before the hiding figures build their own.
        const Scores scores = score_all(encoded, encoded_queries, configuration.metric, threads);
        // correlation pairs these scores with the plain scores of the same metric, which
        // measure_all computed once.
        result.search.correlation = correlation(plain, scores);
        // Keeps the largest candidate count per query; recall_at_10 and decoded_recall both read
        // these lists.
        const std::vector<std::vector<int>> candidates = nearest(scores, counts.back(), threads);
        result.search.encoded_recall = recall_at_10(truth, candidates);
        result.search.decoded_recall = decoded_recall(codec, data, encoded, truth, candidates, threads);
    }
    result.hiding.mean_cosine = mean_cosine(data.vectors, encoded);
    // Plain queries against encoded vectors measure how well search works for someone without the
    // key.
    result.hiding.plain_query_recall =
        recall_at_10(truth, nearest(score_all(encoded, data.queries, configuration.metric, threads), 10, threads));
    // Queries encoded under keys.other are searched among vectors encoded under keys.key.
    result.hiding.other_key_recall = recall_at_10(
        truth, nearest(score_all(encoded, encode_rows(other, data.queries, threads), configuration.metric, threads),
                       10, threads));
    result.seconds = seconds_since(start);
    return result;
}

// One row of the thread-scaling table.
struct Scaling {
    int threads = 0;
    double vector_calls = 0.0;  // per second, over all threads
    // Calls per second, over all threads, of the record-set encode of kScalingRecords records.
    double record_calls = 0.0;
};

// Calls per second of `call` on `threads` threads, each calling it in a loop
// for about `seconds`. A call that throws stops every thread; the exception
// is rethrown here.
template <class Call>
double calls_per_second(int threads, double seconds, Call call) {
    // stop ends every loop, ready counts started threads so that all begin calling together, and
    // calls sums each thread's count once it finishes.
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<long> calls{0};
    std::mutex mutex;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each thread waits until every thread has started, so none gets a head start.
            ++ready;
            while (ready.load() < threads) {
                std::this_thread::yield();
            }
            // The count is kept in a local and added once at the end, so the loop does not touch
            // the shared atomic on every call.
            long own = 0;
            try {
                // A relaxed load is enough here: the flag only needs to be seen eventually, and
                // the counts are read after join.
                while (!stop.load(std::memory_order_relaxed)) {
                    call();
                    ++own;
                }
            } catch (...) {
                // If several threads throw, each overwrites failure under the lock, and only the
                // last one stored is rethrown.
                std::lock_guard<std::mutex> lock(mutex);
                failure = std::current_exception();
                stop = true;
            }
            calls += own;
        });
    }
    // The clock starts only once every thread is running, so thread creation is not timed.
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Threads finish the call in progress before they see stop, and those calls still count.
    stop = true;
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Divides by the time measured after join, which includes the last calls finishing, rather
    // than by the nominal seconds.
    return static_cast<double>(calls.load()) / seconds_since(start);
}

std::vector<Scaling> measure_scaling(const Arm64& api, const Keys& keys, int dim, double seconds,
                                     std::uint64_t seed) {
    // Always uses version 1 and COSINE, whatever versions and metrics the quality tables covered.
    const Codec codec(api, keys.key, "COSINE", 1, dim);
    // Draws 100 uniform vectors and one query from seed stream 5, so these data do not depend on
    // the quality data sets.
    const DataSet data = make_data_set(Kind::uniform, dim, kScalingRecords, 1, derive_seed(seed, 5));
    std::vector<int> all(static_cast<std::size_t>(kScalingRecords));
    std::iota(all.begin(), all.end(), 0);
    // Built once; every call of the record-set encode reads this same text.
    const std::string records = record_set_text(data.vectors, all);
    std::vector<Scaling> rows;
    for (int threads : kThreadCounts) {
        std::cerr << "thread scaling: " << threads << " thread(s)\n";
        Scaling row;
        row.threads = threads;
        row.vector_calls = calls_per_second(threads, seconds, [&] {
            // thread_local gives each thread its own output buffer of dim doubles, made on that
            // thread's first call, so threads never write to a shared buffer.
            thread_local std::vector<double> out(static_cast<std::size_t>(dim));
            codec.encode_vector(data.queries.row(0), out.data());
        });
        // The returned text is discarded; only completed calls count.
        row.record_calls = calls_per_second(threads, seconds, [&] { codec.encode(records); });
        rows.push_back(row);
    }
    return rows;
}

// Writes fixed-point text with the given number of decimals, so 0.12345 with 3 decimals gives
// "0.123".
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Builds the first four Markdown cells of both per-configuration tables, in the order of their
// headers.
std::string configuration_cells(const Configuration& c) {
    return std::string("| ") + kind_name(c.kind) + " | " + std::to_string(c.dim) + " | " +
           std::to_string(c.version) + " | " + metric_name(c.metric) + " |";
}

// counts must be the list candidate_counts gave for the same number of vectors, so the header
// columns match each result's decoded_recall entries.
void print_search(const std::vector<Result>& results, const std::vector<int>& counts) {
    std::cout << "\n## Search among encoded vectors\n\n"
                 "Recall@10 against exact search among the plain vectors under the same metric. \"encoded\": "
                 "exact search among the encoded vectors with the encoded query. \"decode top K\": the top K of "
                 "that search, as a record set made by encode, decoded by decode with the plain query, its first "
                 "10. \"similarity r\": Pearson correlation, over every query and stored vector, of the metric's "
                 "value (cosine or distance) before and after encoding.\n\n"
                 "| data | dim | version | metric | similarity r | encoded |";
    for (int k : counts) {
        std::cout << " decode top " << k << " |";
    }
    // The separator has six fixed columns plus one per candidate count, matching the header.
    std::cout << "\n|---|---|---|---|---|---|";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::cout << "---|";
    }
    std::cout << "\n";
    for (const Result& r : results) {
        std::cout << configuration_cells(r.configuration) << " " << fixed(r.search.correlation, 3) << " | "
                  << fixed(r.search.encoded_recall, 3) << " |";
        for (double recall : r.search.decoded_recall) {
            std::cout << " " << fixed(recall, 3) << " |";
        }
        std::cout << "\n";
    }
}

// vectors gives the chance level: with 20000 vectors, 100 × 10 / 20000 prints "0.050 %".
void print_hiding(const std::vector<Result>& results, const Checks& checks, int vectors) {
    std::cout << "\n## What the encoding hides\n\n"
                 "\"cos(x, enc x)\": mean cosine of a stored vector and its encoding. The recalls are recall@10 "
                 "among the encoded vectors of a query not encoded (\"plain query\") and of a query encoded under "
                 "an unrelated key (\"other key\"); a random pick of 10 finds "
              << fixed(100.0 * 10.0 / vectors, 3)
              << " % of the true 10 on average.\n\n"
                 "| data | dim | version | metric | cos(x, enc x) | plain query | other key |\n"
                 "|---|---|---|---|---|---|---|\n";
    for (const Result& r : results) {
        std::cout << configuration_cells(r.configuration) << " " << fixed(r.hiding.mean_cosine, 3) << " | "
                  << fixed(r.hiding.plain_query_recall, 3) << " | " << fixed(r.hiding.other_key_recall, 3)
                  << " |\n";
    }
    // This is one sentence over all configurations, since deterministic is a single flag.
    std::cout << "\nEncoding the first " << kChecked << " vectors of every configuration again gave "
              << (checks.deterministic ? "the same bits every time" : "DIFFERENT bits") << ".\n";
}

// Writes one decimal in exponent form, so 0.000123 prints "1.2e-04".
std::string scientific(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", value);
    return text;
}

void print_mismatches(const std::vector<Mismatch>& mismatches) {
    std::cout << "\n## Decoding with other parameters\n\n"
                 "The first "
              << kChecked
              << " vectors of every configuration (of those the row applies to), encoded, then decoded one by one "
                 "with decode_vector, or all together as a record set made by encode with decode. Error: "
                 "|decoded - x| / |x|, over the vectors that came back.\n\n"
                 "| decoded with | by | calls | failed | failures | least error | largest error |\n"
                 "|---|---|---|---|---|---|---|\n";
    for (const Mismatch& m : mismatches) {
        std::string failures;
        for (const std::string& reason : m.tally.failures) {
            // Each reason is quoted and separated from the next by "; ", and an empty list prints
            // "-".
            failures += (failures.empty() ? "" : "; ") + ("\"" + reason + "\"");
        }
        // With no vector back, least and largest error were never set, so they print "-".
        const bool compared = m.tally.vectors > 0;
        std::cout << "| " << m.description << " | " << (m.record_set ? "decode" : "decode_vector") << " | "
                  << m.tally.calls << " | " << m.tally.failed << " | " << (failures.empty() ? "-" : failures)
                  << " | " << (compared ? scientific(m.tally.least_error) : "-") << " | "
                  << (compared ? scientific(m.tally.largest_error) : "-") << " |\n";
    }
}

// load is sampled by run just before the scaling calls, so it reflects other work on the machine
// at that moment.
void print_scaling(const std::vector<Scaling>& rows, int dim, const std::string& load) {
    std::cout << "\n## Calls per second by threads\n\n"
                 "Dimension "
              << dim << ", version 1, COSINE; every thread calls in a loop. The record-set encode takes "
              << kScalingRecords
              << " records a call, each with a small \"meta\". Speed-up: over 1 thread. Other work on the "
                 "machine shows in these figures: load average before the calls "
              << load << ".\n\n"
                 "| threads | encode_vector calls/s | speed-up | encode calls/s | speed-up |\n"
                 "|---|---|---|---|---|\n";
    for (const Scaling& row : rows) {
        std::cout << "| " << row.threads << " | " << fixed(row.vector_calls, 0) << " | "
                  << fixed(row.vector_calls / rows.front().vector_calls, 2) << " | " << fixed(row.record_calls, 1)
                  << " | " << fixed(row.record_calls / rows.front().record_calls, 2) << " |\n";
    }
}

// Reads the first three fields of /proc/loadavg, the 1, 5 and 15-minute averages. If the file
// cannot be read, the fields stay empty and the result is two spaces.
std::string load_average() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Takes the value of the first "model name" line, skipping the colon and the space after it;
// without such a line the model stays "unknown CPU".
std::string machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 10, "model name") == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) +
           " logical CPUs; load average at the start " + load_average();
}

// Takes --name=VALUE; false when the argument is another option.
bool option(const std::string& arg, const char* name, std::string& value) {
    // This is a prefix match, so "--seed" without "=" does not match and falls through to the
    // unknown-argument error.
    const std::string prefix = std::string("--") + name + "=";
    if (arg.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    value = arg.substr(prefix.size());
    return true;
}

// Numbers are read with stoull, stoi and stod, which throw on text that is not a number; main
// reports that like any other error and exits 1.
Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (option(arg, "seed", value)) {
            options.seed = std::stoull(value);
        } else if (option(arg, "vectors", value)) {
            options.vectors = std::stoi(value);
        } else if (option(arg, "queries", value)) {
            options.queries = std::stoi(value);
        } else if (option(arg, "dims", value)) {
            // Each --dims replaces the whole list, so when it is repeated only the last one
            // counts.
            options.dims.clear();
            std::stringstream list(value);
            for (std::string dim; std::getline(list, dim, ',');) {
                options.dims.push_back(std::stoi(dim));
            }
        } else if (option(arg, "threads", value)) {
            options.threads = std::stoi(value);
        } else if (option(arg, "scaling-seconds", value)) {
            options.scaling_seconds = std::stod(value);
        } else if (arg == "--scaling-only") {
            options.scaling_only = true;
        } else if (option(arg, "library", value)) {
            options.library = value;
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    // These checks run after all arguments are read, so the order on the command line does not
    // matter. At least 10 vectors are needed because truth asks nearest for 10 neighbours per
    // query.
    if (options.vectors < 10 || options.queries < 1 || options.threads < 1 || options.dims.empty()) {
        throw std::invalid_argument("need at least 10 vectors, 1 query, 1 thread and 1 dimension");
    }
    for (int dim : options.dims) {
        if (dim < 2) {
            throw std::invalid_argument("decoding needs dimension 2 or more");
        }
    }
    return options;
}

// Loops over kind, dimension, metric and version in that nesting. Each data set is drawn once, its
// plain scores and truth once per metric, and both versions reuse them.
std::vector<Result> measure_all(const Arm64& api, const Keys& keys, const Options& options, Checks& checks) {
    std::vector<Result> results;
    for (Kind kind : kKinds) {
        for (int dim : options.dims) {
            // The seed stream mixes kind and dimension: a kind of value 0 with dimension 384 gets
            // stream 100384. Each data set thus gets its own data, and the same data again for the
            // same seed.
            const DataSet data = make_data_set(kind, dim, options.vectors, options.queries,
                                               derive_seed(options.seed, 100000 * (1 + static_cast<std::uint64_t>(kind)) +
                                                                             static_cast<std::uint64_t>(dim)));
            for (Metric metric : kMetrics) {
                const Scores plain = score_all(data.vectors, data.queries, metric, options.threads);
                const std::vector<std::vector<int>> truth = nearest(plain, 10, options.threads);
                for (int version : kVersions) {
                    const Configuration configuration{kind, dim, version, metric};
                    results.push_back(
                        measure(api, configuration, keys, data, plain, truth, options.threads, checks));
                    // Progress goes to stderr, so stdout holds only the report.
                    std::cerr << configuration_cells(configuration) << " " << fixed(results.back().seconds, 1)
                              << " s\n";
                }
            }
        }
    }
    return results;
}

// Loads the library, derives the keys from the seed, and runs the quality measurements unless
// --scaling-only is given, then the thread scaling. All tables are printed only after every
// measurement has finished.
int run(const Options& options) {
    const Clock::time_point start = Clock::now();
    const Arm64& api = load_arm64(options.library);
    const Keys keys = make_keys(options.seed);
    const std::vector<int> counts = candidate_counts(options.vectors);

    std::cout << "# Search quality and what the encoding hides\n\n"
              << "Seed " << options.seed << " (--seed=" << options.seed << " repeats this run); "
              << options.vectors << " stored vectors and " << options.queries
              << " queries per data set, queries drawn apart from the stored vectors; one key of 32 hexadecimal "
                 "digits drawn from the seed. Data:\n";
    for (Kind kind : kKinds) {
        std::cout << "- " << kind_name(kind) << ": " << kind_description(kind) << "\n";
    }
    std::cout << "\nMachine: " << machine() << "; " << options.threads << " threads for the searches and calls.\n";

    std::vector<Result> results;
    Checks checks;
    if (!options.scaling_only) {
        std::cerr << "Lines of the library such as \"decode: Record at index 0: Decryption failed.\" come from "
                     "decoding with other parameters, on purpose.\n";
        results = measure_all(api, keys, options, checks);
    }
    // Taken before thread scaling, so this time covers library loading, key making and the quality
    // tables.
    const double quality_seconds = seconds_since(start);
    // Thread scaling uses the largest requested dimension.
    int scaling_dim = options.dims.front();
    for (int dim : options.dims) {
        scaling_dim = std::max(scaling_dim, dim);
    }
    // Sampled after the quality work and before the scaling calls.
    const std::string load = load_average();
    const std::vector<Scaling> scaling =
        measure_scaling(api, keys, scaling_dim, options.scaling_seconds, options.seed);

    if (!options.scaling_only) {
        print_search(results, counts);
        print_hiding(results, checks, options.vectors);
        print_mismatches(checks.mismatches);
    }
    print_scaling(scaling, scaling_dim, load);
    std::cout << "\nRun time: " << fixed(quality_seconds, 0) << " s for the tables before the last, "
              << fixed(seconds_since(start), 0) << " s in all.\n";
    // The exit status is 1 when any re-encoding gave other bits. With --scaling-only no encoding
    // is checked, so the status is 0.
    return checks.deterministic ? 0 : 1;
}

}  // namespace
}  // namespace pel_bench

// Any std::exception, whether from parsing, loading or a failed library call, ends with a message
// on stderr and status 1.
int main(int argc, char** argv) {
    try {
        return pel_bench::run(pel_bench::parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "pel_bench_quality: " << e.what() << "\n";
        return 1;
    }
}

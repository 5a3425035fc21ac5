// Batches at scale: folders walked with -r into a mirrored tree, several movies
// at once with --jobs, the JSON-lines report, --resume and --shard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A library: lib/a.mov, lib/x/b.mov, lib/x/y/c.mov (panoramas), lib/x/d.mov
// (a VR 1.0 movie of several nodes, refused), lib/notes.txt and lib/.hidden.mov (not taken).
void makeLibrary(const TempDir& dir) {
    for (const char* folder : {"lib", "lib/x", "lib/x/y", "out"}) mkdir(dir.file(folder).c_str(), 0755);
    for (const char* name : {"lib/a.mov", "lib/x/b.mov", "lib/x/y/c.mov", "lib/.hidden.mov"})
        ASSERT_EQ(pxflatten({"make", "vrp2", dir.file(name), "--size", "256x64", "--tiles", "2x1"}).status, 0);
    ASSERT_EQ(pxflatten({"make", "vrm1", dir.file("lib/x/d.mov")}).status, 0);
    writeFile(dir.file("lib/notes.txt"), "not a movie\n");
}

// Each report line's input -> result, read by Python's JSON reader.
std::map<std::string, std::string> reportResults(const std::string& path, std::string* problems) {
    RunResult r = run({"python3", "-c",
                       "import json,sys\n"
                       "for line in open(sys.argv[1], encoding='utf-8'):\n"
                       "    d = json.loads(line)\n"
                       "    assert set(d) == {'input','output','result','code','reason','kind','inputBytes',"
                       "'outputBytes','seconds'}, d\n"
                       "    print(d['input'] + '\\t' + d['result'])\n",
                       path});
    *problems = r.err;
    std::map<std::string, std::string> results;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        std::string line = r.out.substr(start, end - start);
        size_t tab = line.find('\t');
        results[line.substr(0, tab)] += (results.count(line.substr(0, tab)) ? "," : "") + line.substr(tab + 1);
        start = end + 1;
    }
    return results;
}

}  // namespace

TEST(BatchScale, RecursiveJobsReportAndResume) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int status;
        const char* summary;
    };
    const Case cases[] = {
        {"one at a time", {"-r", "--jobs", "1"}, 3, "3 flattened, 1 refused, 0 failed"},
        {"four at once", {"-r", "--jobs=4"}, 3, "3 flattened, 1 refused, 0 failed"},
        {"default jobs", {"-r"}, 3, "3 flattened, 1 refused, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeLibrary(dir);
        std::vector<std::string> args{"env", "-C", dir.path(), pxflattenPath()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--report", "run.jsonl", "lib", "out"});
        RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        EXPECT_TRUE(contains(r.out, "refused: lib/x/d.mov")) << r.out;
        // The tree is mirrored under out/, with no temporary file anywhere.
        EXPECT_EQ(TempDir::namesOf(dir.file("out/lib")), (std::vector<std::string>{"a.mov", "x"}));
        EXPECT_EQ(TempDir::namesOf(dir.file("out/lib/x")), (std::vector<std::string>{"b.mov", "y"}));
        EXPECT_EQ(TempDir::namesOf(dir.file("out/lib/x/y")), (std::vector<std::string>{"c.mov"}));
        for (const char* out : {"out/lib/a.mov", "out/lib/x/b.mov", "out/lib/x/y/c.mov"}) {
            RunResult info = pxflatten({"info", dir.file(out)});
            EXPECT_TRUE(contains(info.out, "streaming-ready: yes")) << out << info.out;
        }
        std::string problems;
        std::map<std::string, std::string> results = reportResults(dir.file("run.jsonl"), &problems);
        EXPECT_EQ(problems, "");
        EXPECT_EQ(results, (std::map<std::string, std::string>{{"lib/a.mov", "flattened"},
                                                               {"lib/x/b.mov", "flattened"},
                                                               {"lib/x/y/c.mov", "flattened"},
                                                               {"lib/x/d.mov", "refused"}}));

        // Resumed with the report: only the refused movie is tried again; the report grows by its line.
        std::vector<std::string> again{"env",       "-C",       dir.path(),  pxflattenPath(), "-r", "--resume",
                                       "run.jsonl", "--report", "run.jsonl", "lib",           "out"};
        r = run(again);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(contains(r.out, "0 flattened, 1 refused, 0 failed, 3 skipped as done in run.jsonl")) << r.out;
        results = reportResults(dir.file("run.jsonl"), &problems);
        EXPECT_EQ(results["lib/x/d.mov"], "refused,refused");
        EXPECT_EQ(results["lib/a.mov"], "flattened");
    }
}

// Two shards, as two machines would run them, flatten every input exactly once.
TEST(BatchScale, TwoShardsFlattenEveryInputOnce) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    mkdir(dir.file("out").c_str(), 0755);
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i) {
        inputs.push_back(dir.file("in/m" + std::to_string(i) + ".mov"));
        std::vector<std::string> make{"make", i % 2 ? "vro1" : "vrp2", inputs.back()};
        if (i % 2 == 0) make.insert(make.end(), {"--size", "256x64", "--tiles", "2x1"});
        ASSERT_EQ(pxflatten(make).status, 0);
    }
    std::map<std::string, std::string> all, expected;
    for (const char* shard : {"1/2", "2/2"}) {
        SCOPED_TRACE(shard);
        const std::string report = dir.file(std::string("shard") + shard[0] + ".jsonl");
        RunResult r = pxflatten({"-r", "--shard", shard, "--report", report, dir.file("in"), dir.file("out")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string problems;
        for (const auto& entry : reportResults(report, &problems)) {
            EXPECT_EQ(all.count(entry.first), 0u) << entry.first << " is in both shards";
            all[entry.first] = entry.second;
        }
    }
    for (const std::string& in : inputs) expected[in] = "flattened";
    EXPECT_EQ(all, expected);
    EXPECT_EQ(TempDir::namesOf(dir.file("out/in")),
              (std::vector<std::string>{"m0.mov", "m1.mov", "m2.mov", "m3.mov", "m4.mov"}));
}

// Workers hold several movies each and take more as they answer: a batch of
// more movies than the workers hold at once, with refusals among them, gives
// each input one outcome and the same files and report results as one at a time.
TEST(BatchScale, WorkersTakingMoviesAheadAnswerForEachOnce) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    ASSERT_EQ(pxflatten({"make", "vrp2", dir.file("in/m00.mov"), "--size", "256x64", "--tiles", "2x1"}).status, 0);
    ASSERT_EQ(pxflatten({"make", "vrm1", dir.file("in/m07.mov")}).status, 0);  // VR 1.0, several nodes: refused
    const std::string movie = readFile(dir.file("in/m00.mov"));
    std::vector<std::string> inputs;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 24; ++i) {
        const std::string name = std::string("in/m") + char('0' + i / 10) + char('0' + i % 10) + ".mov";
        if (i == 13)
            writeFile(dir.file(name), movie.substr(0, 40));  // cut short
        else if (i == 19)
            writeFile(dir.file(name), "not a movie\n");
        else if (i != 0 && i != 7)
            writeFile(dir.file(name), movie);
        inputs.push_back(name);
    }
    std::map<std::string, std::map<std::string, std::string>> results;
    std::map<std::string, std::string> files[2];
    const char* widths[] = {"1", "3"};
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(std::string("--jobs ") + widths[w]);
        const std::string out = std::string("out") + widths[w];
        std::vector<std::string> args{"env",           "-C",     dir.path(), "SOURCE_DATE_EPOCH=1700000000",
                                      pxflattenPath(), "--jobs", widths[w],  "--report",
                                      out + ".jsonl"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back(out + "/");
        RunResult r = run(args);
        EXPECT_NE(r.status, 0);

        std::string problems;
        results[widths[w]] = reportResults(dir.file(out + ".jsonl"), &problems);
        EXPECT_EQ(problems, "");
        EXPECT_EQ(results[widths[w]].size(), inputs.size());
        for (const std::string& name : TempDir::namesOf(dir.file(out)))
            files[w][name] = readFile(dir.file(out + "/" + name));
    }
    for (const auto& [input, result] : results["3"])
        EXPECT_EQ(result.find(','), std::string::npos) << input << " answered twice: " << result;
    EXPECT_EQ(results["3"], results["1"]);
    EXPECT_EQ(results["1"]["in/m07.mov"], "refused");
    EXPECT_EQ(files[0].size(), 21u);
    EXPECT_TRUE(files[0] == files[1]) << "the movies flattened three at a time differ from one at a time";
}

// A worker killed in the middle of a batch: the movie it had in work (if any)
// fails with the reason, the ones it held but had not started are flattened
// by the others, and no input is lost or answered twice. The batch's progress
// line on a stopped terminal holds the batch still while the worker is killed.
TEST(BatchScale, AKilledWorkersMoviesGoToTheOthers) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    ASSERT_EQ(pxflatten({"make", "vrp2", dir.file("in/m00.mov"), "--size", "256x64", "--tiles", "2x1"}).status, 0);
    const std::string movie = readFile(dir.file("in/m00.mov"));
    std::vector<std::string> args{pxflattenPath(), "--jobs", "2", "--report", dir.file("run.jsonl")};
    for (int i = 0; i < 12; ++i) {
        const std::string name = dir.file("in/m" + std::to_string(10 + i) + ".mov");
        writeFile(name, movie);
        args.push_back(name);
    }
    args.push_back(dir.file("out") + "/");
    StoppedTerminal terminal;
    const pid_t pid = terminal.spawn(args);
    ASSERT_GE(pid, 0);
    ASSERT_TRUE(terminal.waitUntilBlocked(pid)) << "the batch never drew its progress line";
    const std::string children =
        readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    const pid_t worker = pid_t(std::atoi(children.c_str()));
    ASSERT_GT(worker, 0) << "no worker process: " << children;
    ASSERT_EQ(kill(worker, SIGKILL), 0);
    terminal.resume();
    int status = 0;
    const std::string shown = terminal.readUntilExit(pid, &status);
    ASSERT_TRUE(WIFEXITED(status));
    std::string problems;
    const std::map<std::string, std::string> results = reportResults(dir.file("run.jsonl"), &problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(results.size(), 12u) << shown;
    int flattened = 0, failed = 0;
    for (const auto& [input, result] : results) {
        flattened += result == "flattened";
        failed += result == "failed";
    }
    EXPECT_EQ(flattened + failed, 12) << shown;
    EXPECT_LE(failed, 1);
    EXPECT_EQ(WEXITSTATUS(status), failed ? 1 : 0) << shown;
    if (failed) {
        EXPECT_TRUE(contains(shown, "ended without an answer (signal 9)")) << shown;
    }
    // Only the movies flattened: no unfinished file of the killed worker's.
    EXPECT_EQ(TempDir::namesOf(dir.file("out")).size(), size_t(flattened)) << shown;
}

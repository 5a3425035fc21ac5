// The README's batch examples, run as written on a first run (no output
// folder, no report yet), then again as a crashed or resubmitted job would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The shell blocks of the README's "Batches at scale" section, in order.
std::vector<std::string> batchExamples() {
    const std::string readme = readFile(std::string(PX_SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("### Batches at scale");
    const size_t end = readme.find("\n## ", section);
    std::vector<std::string> blocks;
    for (size_t at = readme.find("```sh\n", section); at != std::string::npos && at < end;
         at = readme.find("```sh\n", at)) {
        const size_t close = readme.find("```", at + 6);
        blocks.push_back(readme.substr(at + 6, close - at - 6));
        at = close + 3;
    }
    return blocks;
}

// library/a.mov, library/x/b.mov, library/x/y/c.mov: small panoramas.
void makeLibrary(const TempDir& dir) {
    for (const char* folder : {"library", "library/x", "library/x/y"}) mkdir(dir.file(folder).c_str(), 0755);
    for (const char* name : {"library/a.mov", "library/x/b.mov", "library/x/y/c.mov"})
        ASSERT_EQ(pxflatten({"make", "vrp2", dir.file(name), "--size", "256x64", "--tiles", "2x1"}).status, 0);
}

// Runs a shell text in dir with pxflatten (and, when GNU parallel is missing,
// a stand-in that runs its jobs here, one after another) first on PATH.
RunResult shell(const TempDir& dir, const std::string& text, const std::vector<std::string>& environment = {}) {
    const std::string fakes = dir.file(".bin");
    mkdir(fakes.c_str(), 0755);
    if (run({"sh", "-c", "command -v parallel"}).status != 0) {
        // parallel [--sshlogin HOSTS] [--jobs N] COMMAND... ::: ARG...: COMMAND with {} as each ARG.
        writeFile(fakes + "/parallel",
                  "#!/bin/bash\n"
                  "while [ \"$1\" = --sshlogin ] || [ \"$1\" = --jobs ]; do shift 2; done\n"
                  "cmd=(); while [ \"$1\" != ::: ]; do cmd+=(\"$1\"); shift; done; shift\n"
                  "status=0\n"
                  "for arg in \"$@\"; do \"${cmd[@]//\\{\\}/$arg}\" || status=$?; done\n"
                  "exit $status\n");
        chmod((fakes + "/parallel").c_str(), 0755);
    }
    std::vector<std::string> args{"env", "-C", dir.path(),
                                  "PATH=" + fakes + ":" + std::string(PX_BIN_DIR) + ":/usr/bin:/bin"};
    args.insert(args.end(), environment.begin(), environment.end());
    // Real GNU parallel runs the jobs on this machine.
    args.insert(args.end(), {"bash", "-c", replaceAll(text, "host1,host2,host3,host4", ":")});
    return run(args);
}

void expectFlattenedLibrary(const TempDir& dir) {
    EXPECT_EQ(TempDir::namesOf(dir.file("flat/library")), (std::vector<std::string>{"a.mov", "x"}));
    EXPECT_EQ(TempDir::namesOf(dir.file("flat/library/x")), (std::vector<std::string>{"b.mov", "y"}));
    EXPECT_EQ(TempDir::namesOf(dir.file("flat/library/x/y")), (std::vector<std::string>{"c.mov"}));
    for (const char* out : {"flat/library/a.mov", "flat/library/x/b.mov", "flat/library/x/y/c.mov"})
        EXPECT_TRUE(contains(pxflatten({"info", dir.file(out)}).out, "streaming-ready: yes")) << out;
}

}  // namespace

TEST(BatchFirstRun, TheReadmeExamplesRunAsWritten) {
    const std::vector<std::string> blocks = batchExamples();
    ASSERT_EQ(blocks.size(), 3u) << "the README's batch section should hold the local, GNU parallel and Slurm examples";

    {
        SCOPED_TRACE("local run, then resumed after a crash");
        TempDir dir;
        makeLibrary(dir);
        const std::string first = blocks[0].substr(0, blocks[0].find('\n'));
        const std::string resume = blocks[0].substr(blocks[0].find('\n') + 1);
        RunResult r = shell(dir, first);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "3 flattened, 0 refused, 0 failed")) << r.out;
        expectFlattenedLibrary(dir);
        // An output deleted since, and one cut short, are flattened again; the third is skipped.
        unlink(dir.file("flat/library/x/b.mov").c_str());
        truncate(dir.file("flat/library/x/y/c.mov").c_str(), 100);
        r = shell(dir, resume);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "2 flattened, 0 refused, 0 failed, 1 skipped as done in run.jsonl")) << r.out;
        expectFlattenedLibrary(dir);
    }
    {
        SCOPED_TRACE("GNU parallel across hosts");
        TempDir dir;
        makeLibrary(dir);
        RunResult r = shell(dir, replaceAll(blocks[1], "/data/", dir.path() + "/"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        expectFlattenedLibrary(dir);
        for (const char* report : {"shard-1.jsonl", "shard-2.jsonl", "shard-3.jsonl"})
            EXPECT_TRUE(contains(readFile(dir.file(std::string("flat/") + report)), "\"flattened\"")) << report;
    }
    {
        SCOPED_TRACE("Slurm job array, then resubmitted");
        TempDir dir;
        makeLibrary(dir);
        writeFile(dir.file("flatten.sh"), replaceAll(blocks[2], "/data/", dir.path() + "/"));
        for (int pass = 0; pass < 2; ++pass) {
            std::string outs;
            for (int task = 1; task <= 8; ++task) {
                RunResult r = shell(dir, "bash flatten.sh",
                                    {"SLURM_ARRAY_TASK_ID=" + std::to_string(task), "SLURM_CPUS_PER_TASK=2"});
                EXPECT_EQ(r.status, 0) << "task " << task << ": " << r.err;
                outs += r.out;
            }
            // The resubmitted array skips every movie its reports say were flattened.
            EXPECT_TRUE(contains(outs, pass == 0 ? "1 flattened, 0 refused, 0 failed\n"
                                                 : "0 flattened, 0 refused, 0 failed, 1 skipped as done in "))
                << outs;
            EXPECT_FALSE(contains(outs, pass == 0 ? "skipped" : "1 flattened")) << outs;
        }
        expectFlattenedLibrary(dir);
    }
}

// Folders are made for what is written, and only for that.
TEST(BatchFirstRun, FoldersAreMadeOnlyWhereMoviesAreWritten) {
    TempDir dir;
    mkdir(dir.file("lib").c_str(), 0755);
    mkdir(dir.file("lib/bad").c_str(), 0755);
    writeFile(dir.file("lib/bad/notes.mov"), "not a movie\n");
    ASSERT_EQ(pxflatten({"make", "vrm1", dir.file("lib/bad/nodes.mov")}).status, 0);  // refused: VR 1.0, several nodes

    // Every movie refused: the destination is made, as mkdir -p would, but no mirrored folder in it.
    RunResult r = pxflatten({"-r", "--jobs", "2", dir.file("lib"), dir.file("new/flat")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(TempDir::namesOf(dir.file("new/flat")), std::vector<std::string>{})
        << "folders were made where nothing was written";
    r = pxflatten({"-r", "--jobs", "1", dir.file("lib"), dir.file("new/flat")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(TempDir::namesOf(dir.file("new/flat")), std::vector<std::string>{});

    // One movie written: its folders and no others.
    mkdir(dir.file("lib/good").c_str(), 0755);
    ASSERT_EQ(pxflatten({"make", "vrp2", dir.file("lib/good/p.mov"), "--size", "256x64", "--tiles", "2x1"}).status, 0);
    r = pxflatten({"-r", dir.file("lib"), dir.file("new/flat/")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(TempDir::namesOf(dir.file("new/flat/lib")), (std::vector<std::string>{"good"}));

    // A destination that is a file is a usage error that writes nothing.
    writeFile(dir.file("file"), "x");
    r = pxflatten({"-r", "--report", dir.file("r.jsonl"), dir.file("lib"), dir.file("file")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "cannot flatten into " + dir.file("file") + ": cannot make the folder")) << r.err;
    EXPECT_FALSE(fileExists(dir.file("r.jsonl")));
}

// A movie whose export fails (its tiles are damaged, which only drawing the
// preview finds) leaves none of the folders it needed, one at a time or on
// workers; a folder that holds a movie written stays.
TEST(BatchFirstRun, AFailedExportLeavesNoFolderItMade) {
    TempDir dir;
    for (const char* folder : {"lib", "lib/kept", "lib/broken", "lib/broken/deep"})
        mkdir(dir.file(folder).c_str(), 0755);
    ASSERT_EQ(pxflatten({"make", "vrp2", dir.file("lib/kept/good.mov"), "--size", "1024x256", "--tiles", "4x1"}).status,
              0);
    std::string damaged = readFile(dir.file("lib/kept/good.mov"));
    for (size_t i = 64; i < damaged.size() / 2; ++i) damaged[i] = 0;  // inside the 'mdat' before the movie resource
    writeFile(dir.file("lib/kept/bad.mov"), damaged);
    writeFile(dir.file("lib/broken/deep/bad.mov"), damaged);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string out = dir.file(std::string("flat") + jobs);
        RunResult r = pxflatten({"-r", "--jobs", jobs, dir.file("lib"), out});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.out, "1 flattened, 0 refused, 2 failed")) << r.out;
        EXPECT_EQ(TempDir::namesOf(out + "/lib"), std::vector<std::string>{"kept"});
        EXPECT_EQ(TempDir::namesOf(out + "/lib/kept"), std::vector<std::string>{"good.mov"});
    }
}

// job_measure [--cpus LIST] [--interval-us N] --result FILE -- CMD ARGS...
// Runs CMD as a fresh process (pinned to LIST, e.g. "0-5") and measures the whole job, every process
// it starts included: the wall time until CMD ends, the CPU time of the process tree (this launcher
// is their subreaper, so every descendant is reaped into its children's usage, orphans too), and the
// peak of the memory summed over the tree's processes (resident sizes sampled from /proc every N µs,
// 1,000 by default; never below the largest single process's own peak). A small launcher, so that
// the measured process does not start from a fork of a large interpreter (its peak would include it).
// Beside the summed resident sizes, the peak of the summed proportional sizes (PSS, from
// smaps_rollup): a page of a library that two processes of the job map counts once in all, not once
// in each, so a job of two processes is measured as the machine carries it.
// The result is one JSON line written to FILE; the exit code is CMD's (128 + signal).
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
    long long rssKb = 0;
    long long hwmKb = 0;
    long long pssKb = 0;
};

bool parseCpus(const std::string& spec, cpu_set_t* set) {
    CPU_ZERO(set);
    std::stringstream parts(spec);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto dash = part.find('-');
        char* end = nullptr;
        const long low = std::strtol(part.c_str(), &end, 10);
        long high = low;
        if (dash != std::string::npos)
            high = std::strtol(part.c_str() + dash + 1, &end, 10);
        if (low < 0 || high < low || high >= CPU_SETSIZE)
            return false;
        for (long cpu = low; cpu <= high; ++cpu)
            CPU_SET(int(cpu), set);
    }
    return CPU_COUNT(set) > 0;
}

// The processes below `pid`: the children of each of its threads (a process may be started from any
// thread, e.g. a QProcess of a worker thread), and theirs.
void descendants(pid_t pid, std::set<pid_t>* found) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    std::vector<pid_t> children;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream file(tasks + entry->d_name + "/children");
            pid_t child = 0;
            while (file >> child)
                children.push_back(child);
        }
        closedir(dir);
    }
    for (const pid_t child : children)
        if (found->insert(child).second)
            descendants(child, found);
}

// VmRSS and VmHWM of one process, in KiB; false once it is gone.
bool sample(pid_t pid, Sample* out) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return false;
    std::string key;
    long long value = 0;
    std::string line;
    bool any = false;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        fields >> key >> value;
        if (key == "VmRSS:") {
            out->rssKb = value;
            any = true;
        } else if (key == "VmHWM:") {
            out->hwmKb = value;
        }
    }
    if (any) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        while (std::getline(rollup, line)) {
            std::istringstream fields(line);
            fields >> key >> value;
            if (key == "Pss:") {
                out->pssKb = value;
                break;
            }
        }
    }
    return any;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    std::string cpus;
    std::string resultPath;
    long intervalUs = 1000;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc) {
            first = argc;
            break;
        }
        if (arg == "--cpus")
            cpus = argv[++first];
        else if (arg == "--interval-us")
            intervalUs = std::max(100L, std::atol(argv[++first]));
        else if (arg == "--result")
            resultPath = argv[++first];
        else {
            first = argc;
            break;
        }
    }
    if (first >= argc || resultPath.empty()) {
        std::fprintf(stderr,
                     "usage: job_measure [--cpus LIST] [--interval-us N] --result FILE -- CMD ARGS...\n");
        return 2;
    }
    cpu_set_t set;
    if (!cpus.empty() && !parseCpus(cpus, &set)) {
        std::fprintf(stderr, "job_measure: bad --cpus %s\n", cpus.c_str());
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("job_measure: fork");
        return 2;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &chld, nullptr);
        if (!cpus.empty() && sched_setaffinity(0, sizeof set, &set) != 0)
            _exit(126);
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "job_measure: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }

    double wall = 0;
    int code = -1;
    long long peakKb = 0;
    long long peakPssKb = 0;
    long long samples = 0;
    std::map<pid_t, long long> hwmKb; // every process seen, its own peak
    const timespec tick{0, intervalUs * 1000};
    const auto reap = [&](bool block) {
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(-1, &status, block ? 0 : WNOHANG);
            if (done <= 0)
                return done;
            if (done == child) {
                wall = seconds(std::chrono::steady_clock::now() - start);
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    };
    // Samples while the job runs: until CMD and every process it left behind have ended.
    for (;;) {
        std::set<pid_t> tree;
        descendants(getpid(), &tree);
        long long sumKb = 0, sumPssKb = 0;
        for (const pid_t pid : tree) {
            Sample s;
            if (sample(pid, &s)) {
                sumKb += s.rssKb;
                sumPssKb += s.pssKb;
                long long& seen = hwmKb[pid];
                seen = std::max({seen, s.hwmKb, s.rssKb});
            }
        }
        peakKb = std::max(peakKb, sumKb);
        peakPssKb = std::max(peakPssKb, sumPssKb);
        ++samples;
        sigtimedwait(&chld, nullptr, &tick);
        if (reap(false) < 0 && errno == ECHILD)
            break;
        // Leftovers of an ended job get 10 s, then are stopped.
        if (code >= 0 && seconds(std::chrono::steady_clock::now() - start) > wall + 10) {
            for (const pid_t pid : tree)
                kill(pid, SIGKILL);
            while (reap(true) > 0) {
            }
            break;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    const double sys = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    long long largestKb = usage.ru_maxrss;
    for (const auto& [pid, kb] : hwmKb)
        largestKb = std::max(largestKb, kb);
    peakKb = std::max(peakKb, largestKb);

    FILE* out = std::fopen(resultPath.c_str(), "w");
    if (out == nullptr) {
        std::perror("job_measure: result");
        return 2;
    }
    std::fprintf(out,
                 "{\"exit\": %d, \"wall\": %.6f, \"cpu\": %.6f, \"user\": %.6f, \"sys\": %.6f, "
                 "\"peak_mb\": %.3f, \"pss_mb\": %.3f, \"largest_mb\": %.3f, \"processes\": %zu, "
                 "\"samples\": %lld}\n",
                 code, wall, user + sys, user, sys, double(peakKb) / 1024, double(peakPssKb) / 1024,
                 double(largestKb) / 1024, hwmKb.size(), samples);
    std::fclose(out);
    return code;
}

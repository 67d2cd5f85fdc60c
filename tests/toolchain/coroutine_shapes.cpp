// Which shapes of `co_await` our compiler (GCC 12) builds correctly. Each shape runs in its own process
// (`coroutine_shapes SHAPE`), built with AddressSanitizer: a shape that the compiler gets wrong destroys
// a temporary twice or uses it after its end, which the sanitizer (or the count of live objects below)
// turns into a failing exit. The rule that follows from it is in docs/architecture.md.
#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace std::chrono_literals;

namespace {

int g_live = 0; // objects of Tracked constructed and not yet destroyed

// A value with heap memory of its own, counted while it lives.
struct Tracked {
    std::string* text;
    explicit Tracked(const char* value) : text(new std::string(value)) { ++g_live; }
    Tracked(const Tracked& other) : text(new std::string(*other.text)) { ++g_live; }
    Tracked& operator=(const Tracked& other) {
        *text = *other.text;
        return *this;
    }
    ~Tracked() {
        delete text;
        --g_live;
    }
};

// Waits once on the event loop, then gives the text of `value`.
QCoro::Task<std::string> take(Tracked value) {
    co_await QCoro::sleepFor(1ms);
    co_return *value.text;
}
template <typename F> QCoro::Task<std::string> callLater(const F& function) {
    co_await QCoro::sleepFor(1ms);
    co_return function();
}
QCoro::Task<std::string> callStored(std::function<std::string()> function) {
    co_await QCoro::sleepFor(1ms);
    co_return function();
}
QCoro::Task<bool> yes() {
    co_await QCoro::sleepFor(1ms);
    co_return true;
}
std::string joined(const std::string& a, const std::string& b) {
    return a + b;
}

bool g_choice = true;

// Each shape gives the text that it must have produced.
using Shape = std::function<QCoro::Task<std::string>()>;

QCoro::Task<std::string> namedLocal() {
    const std::string result = co_await take(Tracked("a"));
    co_return result;
}
QCoro::Task<std::string> namedArguments() {
    const Tracked value("a");
    const std::string result = co_await take(value);
    co_return result;
}
QCoro::Task<std::string> assignment() {
    std::string result;
    result = co_await take(Tracked("a"));
    co_return result;
}
QCoro::Task<std::string> returnAwait() {
    co_return co_await take(Tracked("a"));
}
QCoro::Task<std::string> namedLambda() {
    const auto function = [] { return std::string("a"); };
    const std::string result = co_await callLater(function);
    co_return result;
}
QCoro::Task<std::string> namedFunctionObject() {
    const std::function<std::string()> function = [] { return std::string("a"); };
    const std::string result = co_await callStored(function);
    co_return result;
}
QCoro::Task<std::string> functionObjectFromNamedLambda() {
    const auto function = [captured = Tracked("a")] { return *captured.text; };
    const std::string result = co_await callStored(function);
    co_return result;
}
QCoro::Task<std::string> awaitInCondition() {
    if (co_await yes())
        co_return std::string("a");
    co_return std::string("b");
}
QCoro::Task<std::string> awaitInCallArguments() {
    const std::string result = joined(co_await take(Tracked("a")), co_await take(Tracked("")));
    co_return result;
}
QCoro::Task<std::string> conditionalOfClassType() {
    const std::string result = co_await take(g_choice ? Tracked("a") : Tracked("b"));
    co_return result;
}
QCoro::Task<std::string> temporaryLambdaByReference() {
    const std::string result = co_await callLater([captured = Tracked("a")] { return *captured.text; });
    co_return result;
}
QCoro::Task<std::string> temporaryFunctionObject() {
    const std::string result = co_await callStored([captured = Tracked("a")] { return *captured.text; });
    co_return result;
}
QCoro::Task<std::string> conditionalOfTasks() {
    const std::string result = co_await (g_choice ? take(Tracked("a")) : take(Tracked("b")));
    co_return result;
}

const std::map<std::string, Shape> kShapes{
    {"named_local", namedLocal},
    {"named_arguments", namedArguments},
    {"assignment", assignment},
    {"return_await", returnAwait},
    {"named_lambda", namedLambda},
    {"named_function_object", namedFunctionObject},
    {"function_object_from_named_lambda", functionObjectFromNamedLambda},
    {"await_in_condition", awaitInCondition},
    {"await_in_call_arguments", awaitInCallArguments},
    {"conditional_of_class_type", conditionalOfClassType},
    {"temporary_lambda_by_reference", temporaryLambdaByReference},
    {"temporary_function_object", temporaryFunctionObject},
    {"conditional_of_tasks", conditionalOfTasks},
};

QCoro::Task<> runShape(const Shape& shape, int* exitCode) {
    const std::string result = co_await shape();
    *exitCode = result == "a" ? 0 : 3;
    if (*exitCode)
        std::fprintf(stderr, "wrong result: \"%s\"\n", result.c_str());
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2 || !kShapes.count(argv[1])) {
        std::fprintf(stderr, "usage: coroutine_shapes SHAPE; shapes:");
        for (const auto& [name, shape] : kShapes)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    int exitCode = 1;
    QCoro::Task<> running = runShape(kShapes.at(argv[1]), &exitCode);
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(4); });
    const int loop = app.exec();
    if (loop != 0)
        return loop;
    if (g_live != 0) {
        std::fprintf(stderr, "%d object(s) destroyed %s\n", g_live < 0 ? -g_live : g_live,
                     g_live < 0 ? "twice" : "never");
        return 5;
    }
    return exitCode;
}

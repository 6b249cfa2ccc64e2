// Runs a fuzz target's entry once over every file of the folders it is given,
// so the seed corpora and the findings kept as seeds are checked in every
// test build, under the sanitizers too, without a fuzzing engine.
//   fuzz_replay TARGET FOLDER...
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Each target's file is compiled with its entry points renamed after it.
#define VELMORANT_FUZZ_ENTRY(target)                                                                                   \
    extern "C" int fuzz_init_##target(int *argc, char ***argv);                                                        \
    extern "C" int fuzz_run_##target(const std::uint8_t *data, std::size_t size);
VELMORANT_FUZZ_ENTRY(share_links)
VELMORANT_FUZZ_ENTRY(dashboard_payload)
VELMORANT_FUZZ_ENTRY(dashboard_records)
VELMORANT_FUZZ_ENTRY(singbox_config)
VELMORANT_FUZZ_ENTRY(xray_config)
VELMORANT_FUZZ_ENTRY(engine_output)
VELMORANT_FUZZ_ENTRY(engine_door)
#undef VELMORANT_FUZZ_ENTRY

namespace {

struct Target {
    const char *name;
    int (*init)(int *, char ***);
    int (*run)(const std::uint8_t *, std::size_t);
};

#define VELMORANT_FUZZ_TARGET(target)                                                                                  \
    {                                                                                                                  \
        #target, &fuzz_init_##target, &fuzz_run_##target                                                               \
    }
const Target kTargets[] = {
    VELMORANT_FUZZ_TARGET(share_links),       VELMORANT_FUZZ_TARGET(dashboard_payload),
    VELMORANT_FUZZ_TARGET(dashboard_records), VELMORANT_FUZZ_TARGET(singbox_config),
    VELMORANT_FUZZ_TARGET(xray_config),       VELMORANT_FUZZ_TARGET(engine_output),
    VELMORANT_FUZZ_TARGET(engine_door),
};
#undef VELMORANT_FUZZ_TARGET

} // namespace

int main(int argc, char **argv)
{
    const Target *target = nullptr;
    for (const Target &candidate : kTargets)
        if (argc > 1 && std::strcmp(argv[1], candidate.name) == 0)
            target = &candidate;
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET FOLDER...\ntargets:", argv[0]);
        for (const Target &candidate : kTargets)
            std::fprintf(stderr, " %s", candidate.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    target->init(&argc, &argv);
    int inputs = 0;
    for (int i = 2; i < argc; ++i) {
        QDirIterator files(QString::fromLocal8Bit(argv[i]), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            target->run(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()));
            ++inputs;
        }
    }
    std::fprintf(stderr, "%s: %d inputs replayed\n", target->name, inputs);
    // An empty corpus would prove nothing.
    return inputs > 0 ? 0 : 1;
}

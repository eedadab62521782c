/* A QEMU plugin for the DOS benchmark: counts the guest's instructions by
 * the paragraph (16 bytes) of the address they run at, between the two
 * marker instructions of DOSCOUNT.COM's resident part.
 *
 *   qemu-system-i386 ... -plugin owners.so,out=FILE
 *
 * XCHG CX,CX (87 C9) starts a measurement, XCHG DX,DX (87 D2) ends it; both
 * do nothing to the guest. At each end the paragraphs that ran instructions
 * since the start are appended to FILE, one "paragraph count" line each (in
 * hexadecimal and decimal), then the line "end". The benchmark names each
 * paragraph's owner from the guest's memory blocks. In real mode an
 * instruction's address is its linear address, CS * 16 + IP.
 *
 * QEMU's plugin interface (version 1, QEMU 7.2) is declared here from its
 * documentation, so that no QEMU headers are needed to build this.
 */
/* SPDX-License-Identifier: MIT */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct {
    const char* target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t index);
const void* qemu_plugin_insn_data(const struct qemu_plugin_insn* insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           void (*cb)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb));
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn* insn, enum qemu_plugin_op op, void* ptr,
                                                uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn* insn, void (*cb)(unsigned int vcpu, void* data),
                                            enum qemu_plugin_cb_flags flags, void* data);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* The first MiB and the 64 KiB above it, then one paragraph for all the rest. */
#define PARAGRAPHS 0x11001
static uint64_t Counts[PARAGRAPHS];
static uint64_t AtStart[PARAGRAPHS];
static FILE* Out;

static void Start(unsigned int vcpu, void* data)
{
    (void)vcpu;
    (void)data;
    memcpy(AtStart, Counts, sizeof Counts);
}

static void Stop(unsigned int vcpu, void* data)
{
    (void)vcpu;
    (void)data;
    for (size_t p = 0; p < PARAGRAPHS; ++p)
        if (Counts[p] != AtStart[p])
            fprintf(Out, "%zx %llu\n", p, (unsigned long long)(Counts[p] - AtStart[p]));
    fputs("end\n", Out);
    fflush(Out);
}

static void Translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        uint64_t paragraph = qemu_plugin_insn_vaddr(insn) >> 4;
        if (paragraph >= PARAGRAPHS)
            paragraph = PARAGRAPHS - 1;
        const unsigned char* code = qemu_plugin_insn_data(insn);
        if (qemu_plugin_insn_size(insn) == 2 && code[0] == 0x87 && (code[1] == 0xC9 || code[1] == 0xD2))
            qemu_plugin_register_vcpu_insn_exec_cb(insn, code[1] == 0xC9 ? Start : Stop, QEMU_PLUGIN_CB_NO_REGS,
                                                   NULL);
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &Counts[paragraph], 1);
    }
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                                               int argc, char** argv)
{
    (void)info;
    const char* path = NULL;
    for (int i = 0; i < argc; ++i)
        if (strncmp(argv[i], "out=", 4) == 0)
            path = argv[i] + 4;
    if (path == NULL || (Out = fopen(path, "w")) == NULL) {
        fprintf(stderr, "owners: give out=FILE, a file that can be written\n");
        return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
    return 0;
}

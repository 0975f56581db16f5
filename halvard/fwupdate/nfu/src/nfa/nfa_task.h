#pragma once
// The engine's cooperative tasks. The engine thread calls every task's procedure once per pass of
// its loop, in ascending priority (equal priorities in the order they were made), until the task
// deletes itself; a task that waits simply returns and is called again next pass. Other threads
// hand work over with nfa_task_safe_create, which puts the task on a locked side list that the
// engine thread moves into the run list at the end of its next pass.
#include "KLIB/ktypes.h"

#include <cstdio>

struct nfa_tcb_t;

// Returns an internal result that the scheduler ignores: 0 done or switched, 2 still waiting.
typedef u32 (*NFA_TASK_PROC)(nfa_tcb_t* task);
typedef void (*NFA_TASK_DESTRUCTOR)(nfa_tcb_t* task);

const u32 NFA_TASK_WORK_CODE = 0x446441FF;
const size_t NFA_TASK_WORK_SIZE = 300;
const size_t NFA_TASK_NAME_SIZE = 32;

// A task control block. The guard word after the work area is checked after every pass.
struct nfa_tcb_t {
    char name[NFA_TASK_NAME_SIZE]; // not terminated when the name fills it
    u32 prio;                      // 0..0xFFFF, smaller runs earlier
    u32 user_id;
    u32 attribute;
    NFA_TASK_PROC proc;
    NFA_TASK_DESTRUCTOR destructor;
    nfa_tcb_t* prev;
    nfa_tcb_t* next;
    u8 work[NFA_TASK_WORK_SIZE];
    u32 wkend;
};

// The procedure that marks a deleted task: does nothing, returns 0.
u32 NFA_TASK_STATE_KILL(nfa_tcb_t* task);

// Empties both lists and makes the task mutex; 0x80000014 when it cannot be made.
[[nodiscard]] u32 nfa_task_init();
// Deletes (destructor once) and frees every task, then closes the task mutex; 0.
u32 nfa_task_exit();

// Engine thread only: a new task in the run list; NULL when memory runs out.
nfa_tcb_t* nfa_task_create(NFA_TASK_PROC proc, NFA_TASK_DESTRUCTOR destructor, u32 prio, u32 user_id, u32 attribute,
                           const char* name);
// Any thread: a new task with min(length, 300) bytes of work data, on the side list.
nfa_tcb_t* nfa_task_safe_create(NFA_TASK_PROC proc, NFA_TASK_DESTRUCTOR destructor, u32 prio, u32 user_id,
                                u32 attribute, const char* name, const void* data, size_t length);

u32 nfa_task_set_procedure(nfa_tcb_t* task, NFA_TASK_PROC proc);
u32 nfa_task_set_destructor(nfa_tcb_t* task, NFA_TASK_DESTRUCTOR destructor);
void* nfa_task_get_work(nfa_tcb_t* task);
// Calls the destructor once and marks the task deleted; the end of the pass frees it.
u32 nfa_task_delete(nfa_tcb_t* task);
// mode 0: any attribute bit in common, 1: all mask bits present, 2: none in common, 3: not all.
u32 nfa_task_delete_group(u32 user_mask, u32 attribute_mask, u32 mode);
u32 nfa_task_delete_priority(u32 prio_begin, u32 prio_end, u32 user_mask);
// One pass: run, sweep the deleted, move the side list in, check every guard word.
u32 nfa_task_run();
[[nodiscard]] u32 nfa_task_print_info(FILE* out);
// Tasks made and not yet freed, on both lists.
u32 nfa_task_count();

// Arbitrary bytes as a decoded "VSOK" frame (every listed parameter must lie inside it), then
// as the link input of a frame engine whose handlers echo requests: the receive and send
// passes must stay inside their buffers and give every buffer back to its pool.
#include "FuzzLink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace vsokfuzz;

s32 echoExec(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, T_VSOCK_REMOTE_CMD* response,
             u32* frameState, T_VSOCK_REMOTE_MANAGE*, T_VSOCK_REMOTE_LIST* sendQueue)
{
    for (u32 i = 0; i < count; ++i)
        (void)vsock_cmd_addParam(response, params[i].value, params[i].length, false); // what fits is echoed
    require(vsock_cmd_finalize(sendQueue, response) == 0);
    *frameState = VSOCK_RX_DONE;
    return 0;
}

s32 firstNumber(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*, T_VSOCK_REMOTE_CONTEXT*,
                void*)
{
    s32 value = 0;
    if (count > 0)
        (void)vsock_remoteParamS32(params[0], &value); // not a number: 0
    return value;
}

const T_VSOCK_REMOTE_FUNCSET kEcho{echoExec, firstNumber, nullptr};

T_VSOCK_REMOTE_BASICFUNC makeRow(u8 command)
{
    return T_VSOCK_REMOTE_BASICFUNC{command, {&kEcho, &kEcho, command % 2 ? &kEcho : nullptr}};
}

const T_VSOCK_REMOTE_BASICFUNC kRows[VSOCK_REMOTE_COMMANDS_PER_GROUP] = {
    makeRow(0),  makeRow(1),  makeRow(2),  makeRow(3),  makeRow(4),  makeRow(5),  makeRow(6),
    makeRow(7),  makeRow(8),  makeRow(9),  makeRow(10), makeRow(11), makeRow(12), makeRow(13),
    makeRow(14), makeRow(15), makeRow(16), makeRow(17), makeRow(18), makeRow(19)};
const T_VSOCK_REMOTE_CATTABLE kTable{kRows, VSOCK_REMOTE_COMMANDS_PER_GROUP};

void checkParams(const u8* data, u32 size)
{
    T_VSOCK_REMOTE_PARAM params[VSOCK_REMOTE_MAX_PARAMS];
    u32 count = 0;
    if (!vsock_remoteListParams(data, size, params, &count))
        return;
    require(count <= VSOCK_REMOTE_MAX_PARAMS);
    for (u32 i = 0; i < count; ++i) {
        require(params[i].value >= data + VSOCK_REMOTE_HEADER_SIZE);
        require(params[i].value + params[i].length <= data + size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 3 * VSOCK_REMOTE_RAW_BYTES)
        return 0;
    checkParams(data, static_cast<u32>(size));

    static std::unique_ptr<T_VSOCK_REMOTE_MANAGE> manage(new T_VSOCK_REMOTE_MANAGE());
    std::memset(static_cast<void*>(manage.get()), 0, sizeof(T_VSOCK_REMOTE_MANAGE));
    FuzzLink link{data + 1, static_cast<u32>(size - 1), 0, 1u + data[0] * 37u};
    const T_VSOCK_REMOTE_INIT init{nullptr, fuzzRead, discardWrite, &link, nullptr, &kTable, 1};
    require(vsock_remoteManageInitialize(manage.get(), &init) == 0);
    // A request of our own, so that answers in the input can match it.
    T_VSOCK_REMOTE_CMD* own = vsock_getTxCmdData(manage.get(), VSOCK_CMD_INIT_MODULE, nullptr, nullptr);
    require(own != nullptr);
    require(vsock_remoteManageSetTxCmdData(manage.get(), own) == 0);
    // The passes answer 0 here (a record, a link that never fails): nothing to check.
    (void)vsock_remoteManageProcessTx(manage.get());
    for (int pass = 0; pass < 64 && (link.position < link.size || manage->received.head != nullptr); ++pass) {
        (void)vsock_remoteManageProcessRx(manage.get(), true);
        (void)vsock_remoteManageProcessTx(manage.get());
    }
    // Everything answered and written: only the own request may still wait.
    (void)vsock_remoteManageProcessRx(manage.get(), false);
    (void)vsock_remoteManageProcessTx(manage.get());
    requireBuffersAccounted(*manage);
    return 0;
}

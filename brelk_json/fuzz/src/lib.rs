//! libFuzzer entry point for brelk_json: every input goes through
//! [`props::check`], which panics (and so aborts, a crash for the fuzzer)
//! when a property fails.

mod props;

/// Called by libFuzzer with each input.
///
/// # Safety
///
/// `data` points to `size` readable bytes (or is anything when `size` is 0).
#[no_mangle]
pub unsafe extern "C" fn LLVMFuzzerTestOneInput(data: *const u8, size: usize) -> i32 {
    let input: &[u8] = if size == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(data, size)
    };
    // A panic must not unwind into C: abort instead, after the message.
    if std::panic::catch_unwind(|| props::check(input)).is_err() {
        std::process::abort();
    }
    0
}

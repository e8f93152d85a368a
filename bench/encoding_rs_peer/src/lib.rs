//! encoding_rs's GBK and gb18030 codecs behind C functions, for the benchmark's peer column
//! (bench/converters.h): decoders to UTF-8 and to UTF-16, encoders from UTF-8 and from UTF-16. Its
//! UTF-16 is the machine's own order (`[u16]`), so on a little-endian machine these are the pairs
//! with UTF-16LE. Only the crate's public API is used.
//!
//! Each call converts a whole input as one stream (a fresh decoder or encoder, `last` set), the way
//! the benchmark drives every converter, and returns the output bytes written, or `usize::MAX` when
//! the input is malformed or the output does not fit. A character the target lacks becomes "?", as
//! in the other converters compared.

use encoding_rs::{DecoderResult, EncoderResult, Encoding, GB18030, GBK};
use std::os::raw::c_int;

/// The codec of `which`: 0 GBK, 1 gb18030.
fn encoding(which: c_int) -> Option<&'static Encoding> {
    match which {
        0 => Some(GBK),
        1 => Some(GB18030),
        _ => None,
    }
}

/// # Safety
/// `ptr` points to `len` readable bytes, or `len` is 0.
unsafe fn input<'a>(ptr: *const u8, len: usize) -> &'a [u8] {
    if len == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(ptr, len)
    }
}

/// # Safety
/// `ptr` points to `len` writable bytes, or `len` is 0.
unsafe fn output<'a>(ptr: *mut u8, len: usize) -> &'a mut [u8] {
    if len == 0 {
        &mut []
    } else {
        std::slice::from_raw_parts_mut(ptr, len)
    }
}

/// Decodes `src` (GBK or gb18030, by `which`) to UTF-8 in `dst`.
///
/// # Safety
/// `src` holds `src_len` bytes and `dst` has room for `dst_len`.
#[no_mangle]
pub unsafe extern "C" fn encrs_peer_decode_to_utf8(
    which: c_int,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
) -> usize {
    let Some(enc) = encoding(which) else { return usize::MAX };
    let src = input(src, src_len);
    let dst = output(dst, dst_len);
    let mut decoder = enc.new_decoder_without_bom_handling();
    let (result, _read, written) = decoder.decode_to_utf8_without_replacement(src, dst, true);
    match result {
        DecoderResult::InputEmpty => written,
        DecoderResult::OutputFull | DecoderResult::Malformed(_, _) => usize::MAX,
    }
}

/// Encodes the UTF-8 text `src` to GBK or gb18030 (by `which`) in `dst`; "?" for a character the
/// target lacks. The text is checked as UTF-8 first, as a caller holding bytes must.
///
/// # Safety
/// `src` holds `src_len` bytes and `dst` has room for `dst_len`.
#[no_mangle]
pub unsafe extern "C" fn encrs_peer_encode_from_utf8(
    which: c_int,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
) -> usize {
    let Some(enc) = encoding(which) else { return usize::MAX };
    let Ok(mut text) = std::str::from_utf8(input(src, src_len)) else { return usize::MAX };
    let dst = output(dst, dst_len);
    let mut encoder = enc.new_encoder();
    let mut total = 0;
    loop {
        let (result, read, written) =
            encoder.encode_from_utf8_without_replacement(text, &mut dst[total..], true);
        total += written;
        text = &text[read..];
        match result {
            EncoderResult::InputEmpty => return total,
            EncoderResult::OutputFull => return usize::MAX,
            EncoderResult::Unmappable(_) => {
                if total == dst.len() {
                    return usize::MAX;
                }
                dst[total] = b'?';
                total += 1;
            }
        }
    }
}

/// The UTF-16 units at `ptr`, `len` bytes in the machine's order, or None when `len` is odd or `ptr`
/// is not aligned for a unit.
///
/// # Safety
/// `ptr` points to `len` readable bytes, or `len` is 0.
unsafe fn input_units<'a>(ptr: *const u8, len: usize) -> Option<&'a [u16]> {
    if len == 0 {
        return Some(&[]);
    }
    if len % 2 != 0 || ptr.align_offset(2) != 0 {
        return None;
    }
    Some(std::slice::from_raw_parts(ptr.cast::<u16>(), len / 2))
}

/// Decodes `src` (GBK or gb18030, by `which`) to UTF-16 in the machine's order in `dst`; the output
/// bytes written.
///
/// # Safety
/// `src` holds `src_len` bytes and `dst` has room for `dst_len`.
#[no_mangle]
pub unsafe extern "C" fn encrs_peer_decode_to_utf16(
    which: c_int,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
) -> usize {
    let Some(enc) = encoding(which) else { return usize::MAX };
    if dst_len != 0 && dst.align_offset(2) != 0 {
        return usize::MAX;
    }
    let src = input(src, src_len);
    let dst: &mut [u16] =
        if dst_len < 2 { &mut [] } else { std::slice::from_raw_parts_mut(dst.cast::<u16>(), dst_len / 2) };
    let mut decoder = enc.new_decoder_without_bom_handling();
    let (result, _read, written) = decoder.decode_to_utf16_without_replacement(src, dst, true);
    match result {
        DecoderResult::InputEmpty => 2 * written,
        DecoderResult::OutputFull | DecoderResult::Malformed(_, _) => usize::MAX,
    }
}

/// Encodes the UTF-16 text `src` (the machine's order) to GBK or gb18030 (by `which`) in `dst`; "?"
/// for a character the target lacks. A lone surrogate is a character no target has, as the encoder
/// takes it.
///
/// # Safety
/// `src` holds `src_len` bytes and `dst` has room for `dst_len`.
#[no_mangle]
pub unsafe extern "C" fn encrs_peer_encode_from_utf16(
    which: c_int,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
) -> usize {
    let Some(enc) = encoding(which) else { return usize::MAX };
    let Some(mut text) = input_units(src, src_len) else { return usize::MAX };
    let dst = output(dst, dst_len);
    let mut encoder = enc.new_encoder();
    let mut total = 0;
    loop {
        let (result, read, written) =
            encoder.encode_from_utf16_without_replacement(text, &mut dst[total..], true);
        total += written;
        text = &text[read..];
        match result {
            EncoderResult::InputEmpty => return total,
            EncoderResult::OutputFull => return usize::MAX,
            EncoderResult::Unmappable(_) => {
                if total == dst.len() {
                    return usize::MAX;
                }
                dst[total] = b'?';
                total += 1;
            }
        }
    }
}

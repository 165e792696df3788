#!/usr/bin/env python3
"""Writes a GGUF language model with random 4-bit weights in the shape of a real one (by default
the 4B dictation model: 36 blocks, 2560 wide, grouped-query attention, tied embeddings, a 151936-token
vocabulary), so that the benchmarks measure the speed and memory of a real-sized model without
its weights.

Tensors are stored the way a Q4_K_M file stores them: Q4_K, with Q6_K for the embeddings and for
attn_v and ffn_down in the blocks that get more bits. The quantized blocks are random bytes under
fixed scales chosen so that every weight is centred on zero with a small spread; the file loads and
runs in llama.cpp like a real model, and its text is noise.

The vocabulary is SentencePiece-style (byte fall-back, printable ASCII pieces, ChatML control
tokens), padded with plain word pieces to the full size, so the output layer costs what it costs in
the real model and end-of-turn is rarely sampled.
"""

import argparse
import pathlib
import sys

import gguf
import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "llm"))
from make_tiny_gguf import NORMAL, base_vocabulary, write_qwen3_header  # noqa: E402


Q4_K, Q6_K = gguf.GGMLQuantizationType.Q4_K, gguf.GGMLQuantizationType.Q6_K
BLOCK = 256


def vocabulary(size):
    vocab, add = base_vocabulary()
    tokens = vocab[0]
    for index in range(size - len(tokens)):
        add(f"\u2581w{index}", -3.0, NORMAL)
    return vocab


def f16_bytes(value):
    return np.frombuffer(np.float16(value).tobytes(), dtype=np.uint8)


def q4_k(rng, rows, columns, spread):
    # Block: d, dmin (f16), 12 bytes of 6-bit scales and mins, 128 bytes of 4-bit values.
    # Scale bytes 8,8,8,8, 8,8,8,8, 0x88 x4 give every sub-block scale 8 and min 8, so a weight
    # is d*8*q - dmin*8 with q in 0..15; dmin = 7.5*d centres it.
    blocks = rows * columns // BLOCK
    data = rng.integers(0, 256, size=(blocks, 144), dtype=np.uint8)
    d = spread / (8 * 4.6)
    data[:, 0:2] = f16_bytes(d)
    data[:, 2:4] = f16_bytes(7.5 * d)
    data[:, 4:16] = np.array([8] * 8 + [0x88] * 4, dtype=np.uint8)
    return data.reshape(rows, columns // BLOCK * 144)


def q6_k(rng, rows, columns, spread):
    # Block: 128 bytes of low 4 bits, 64 bytes of high 2 bits, 16 int8 scales, d (f16);
    # a weight is d*scale*(q - 32) with q in 0..63.
    blocks = rows * columns // BLOCK
    data = rng.integers(0, 256, size=(blocks, 210), dtype=np.uint8)
    d = spread / (16 * 18.5)
    data[:, 192:208] = 16
    data[:, 208:210] = f16_bytes(d)
    return data.reshape(rows, columns // BLOCK * 210)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--embedding", type=int, default=2560)
    parser.add_argument("--layers", type=int, default=36)
    parser.add_argument("--heads", type=int, default=32)
    parser.add_argument("--kv-heads", type=int, default=8)
    parser.add_argument("--head-dim", type=int, default=128)
    parser.add_argument("--ffn", type=int, default=9728)
    parser.add_argument("--vocab", type=int, default=151936)
    parser.add_argument("--context", type=int, default=40960)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    rng = np.random.default_rng(args.seed)
    tokens, scores, types = vocabulary(args.vocab)
    n_embd, head_dim = args.embedding, args.head_dim

    writer = gguf.GGUFWriter(args.out, "qwen3")
    write_qwen3_header(writer, "random-q4km-qwen3", args, head_dim, (tokens, scores, types),
                       gguf.LlamaFileType.MOSTLY_Q4_K_M)

    def add(name, kind, rows, columns, spread=0.02):
        data = (q4_k if kind == Q4_K else q6_k)(rng, rows, columns, spread)
        writer.add_tensor(name, data, raw_shape=data.shape, raw_dtype=kind)

    def ones(name, size):
        writer.add_tensor(name, np.ones(size, dtype=np.float32))

    # Tied embeddings: the embedding matrix is also the output layer.
    add("token_embd.weight", Q6_K, args.vocab, n_embd, spread=0.05)
    for layer in range(args.layers):
        more_bits = layer < args.layers // 8 or layer >= 7 * args.layers // 8 or (layer - args.layers // 8) % 3 == 2
        wide = Q6_K if more_bits else Q4_K
        prefix = f"blk.{layer}."
        ones(prefix + "attn_norm.weight", n_embd)
        add(prefix + "attn_q.weight", Q4_K, args.heads * head_dim, n_embd)
        add(prefix + "attn_k.weight", Q4_K, args.kv_heads * head_dim, n_embd)
        add(prefix + "attn_v.weight", wide, args.kv_heads * head_dim, n_embd)
        add(prefix + "attn_output.weight", Q4_K, n_embd, args.heads * head_dim)
        ones(prefix + "attn_q_norm.weight", head_dim)
        ones(prefix + "attn_k_norm.weight", head_dim)
        ones(prefix + "ffn_norm.weight", n_embd)
        add(prefix + "ffn_gate.weight", Q4_K, args.ffn, n_embd)
        add(prefix + "ffn_up.weight", Q4_K, args.ffn, n_embd)
        add(prefix + "ffn_down.weight", wide, n_embd, args.ffn)
    ones("output_norm.weight", n_embd)

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()


if __name__ == "__main__":
    main()

import { afterEach, describe, expect, it } from "vitest";
import { nativeBase64, prepareFile, readInParts } from "./files";

// Standard padded base64 of small arrays, as the test's runtime writes it.
const reference = (u: Uint8Array) => btoa(Array.from(u, (c) => String.fromCharCode(c)).join(""));

type Encoder = { toBase64?: () => string };
const proto = Uint8Array.prototype as Uint8Array & Encoder;
const own = Object.getOwnPropertyDescriptor(Uint8Array.prototype, "toBase64");

// The engine's encoder where the test's runtime has none: standard base64, padded.
function withEncoder(): void {
  if (own) return;
  Object.defineProperty(Uint8Array.prototype, "toBase64", {
    configurable: true,
    value(this: Uint8Array) {
      return reference(this);
    },
  });
}

afterEach(() => {
  if (!own) delete proto.toBase64;
});

const bytes = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 37 + 11) % 256);
const expected = (n: number) => reference(bytes(n));

describe("reading a file as base64", () => {
  it("joins parts of every size into the whole file's padded base64", async () => {
    withEncoder();
    const cases: [number, number][] = [
      [0, 3],
      [1, 3],
      [2, 3],
      [3, 3],
      [4, 3],
      [5, 3],
      [10, 6],
      [12, 6],
      [13, 6],
      [100, 9],
    ];
    for (const [size, part] of cases) {
      const text = await readInParts(new Blob([bytes(size)]), part);
      expect(text, `${size} bytes in parts of ${part}`).toBe(expected(size));
    }
  });

  it("refuses a part size the texts could not be joined at", async () => {
    withEncoder();
    for (const part of [0, 4, 5, -3])
      await expect(readInParts(new Blob([bytes(10)]), part)).rejects.toThrow(RangeError);
  });

  it("prepares a file with the engine's encoder and without it, the same text and name in NFC", async () => {
    const file = new File([bytes(1000)], "e\u0301te\u0301.bin", { type: "" });
    const before = { native: nativeBase64(), prepared: await prepareFile(file) };
    withEncoder();
    const after = { native: nativeBase64(), prepared: await prepareFile(file) };
    expect(after.native).toBe(true);
    for (const { prepared } of [before, after])
      expect(prepared).toEqual({ name: "été.bin", mimeType: "application/octet-stream", data: expected(1000) });
  });

  it("names the file when it cannot be read", async () => {
    withEncoder();
    const file = new File([bytes(10)], "x.bin");
    Object.defineProperty(file, "slice", {
      value: () => ({ arrayBuffer: () => Promise.reject(new DOMException("illisible", "NotReadableError")) }),
    });
    await expect(prepareFile(file)).rejects.toMatchObject({ code: "attachment_read" });
    await expect(prepareFile(file)).rejects.toMatchObject({ message: expect.stringContaining("x.bin") });
  });
});

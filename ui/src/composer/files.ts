// A file made ready for a command: its bytes as standard base64, its name in NFC and its type.
import { errorText } from "../bridge/bridge";
import { fill } from "../texts/format";
import { composerTexts as T } from "../texts/composer";

export interface PreparedFile {
  name: string;
  mimeType: string;
  data: string;
}

function reason(error: unknown): string {
  if (error instanceof DOMException || error instanceof Error) return error.message;
  return error === undefined || error === null ? "" : errorText(error);
}

// Parts of a file read at once: the browser reads them side by side, sooner than one read of
// the whole, and each part's text is made as it arrives instead of all at the end. Every part
// but the last holds a multiple of 3 bytes, so the parts' texts join into the whole file's
// standard base64, padded once at its end and without line breaks.
export const PART_BYTES = 3 * 2 * 1024 * 1024;

type Base64Bytes = Uint8Array & { toBase64?: () => string };

export function nativeBase64(): boolean {
  return typeof (Uint8Array.prototype as Base64Bytes).toBase64 === "function";
}

export async function readInParts(file: Blob, partBytes = PART_BYTES): Promise<string> {
  if (partBytes <= 0 || partBytes % 3 !== 0) throw new RangeError("a part holds a positive multiple of 3 bytes");
  const parts: Promise<string>[] = [];
  for (let start = 0; start < file.size; start += partBytes)
    parts.push(
      file
        .slice(start, start + partBytes)
        .arrayBuffer()
        .then((buffer) => {
          const bytes = new Uint8Array(buffer) as Base64Bytes;
          if (!bytes.toBase64) throw new TypeError("no base64 encoder");
          return bytes.toBase64();
        }),
    );
  return (await Promise.all(parts)).join("");
}

// Where the engine has no base64 encoder of its own: the text of the browser's data URL.
function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error ?? undefined);
    reader.onload = () => {
      const url = String(reader.result ?? "");
      const comma = url.indexOf(",");
      resolve(comma < 0 ? "" : url.slice(comma + 1));
    };
    reader.readAsDataURL(file);
  });
}

const readAsBase64 = (file: Blob): Promise<string> => (nativeBase64() ? readInParts(file) : readAsDataUrl(file));

// One turn of the event loop between the encoding and the command's own copy of the text, so
// the window draws and answers in between instead of waiting for both at once.
const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

export async function prepareFile(file: File): Promise<PreparedFile> {
  const name = file.name.normalize("NFC");
  let data: string;
  try {
    data = await readAsBase64(file);
    await nextTask();
  } catch (error) {
    const why = reason(error);
    throw { code: "attachment_read", message: fill(T.readFailed, { name }) + (why ? ` : ${why}` : "") };
  }
  return { name, mimeType: file.type !== "" ? file.type : "application/octet-stream", data };
}

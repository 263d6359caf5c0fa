import type { z } from 'zod';

/** The sixteen error codes a command or a job can fail with. */
export const ERROR_CODES = [
  'NOT_SIGNED_IN',
  'OFFLINE',
  'NOT_FOUND',
  'VALIDATION',
  'CONFLICT',
  'GAME_NOT_FOUND',
  'GAME_RUNNING',
  'DEPLOY_FAILED',
  'DEPLOY_DRIFT',
  'DOWNLOAD_FAILED',
  'HASH_MISMATCH',
  'ARCHIVE_INVALID',
  'DEPENDENCY_UNSATISFIED',
  'PERMISSION_DENIED',
  'API_ERROR',
  'INTERNAL',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

/** The error record the native side answers with: code, message, optional details. */
export interface AppError {
  code: ErrorCode;
  message: string;
  details?: unknown;
}

/** A failed command call as the UI sees it. */
export class IpcError extends Error {
  readonly code: ErrorCode;
  readonly details: unknown;

  constructor(code: ErrorCode, message: string, details?: unknown) {
    super(message);
    this.name = 'IpcError';
    this.code = code;
    this.details = details;
  }

  toAppError(): AppError {
    return this.details === undefined
      ? { code: this.code, message: this.message }
      : { code: this.code, message: this.message, details: this.details };
  }
}

export function isErrorCode(value: unknown): value is ErrorCode {
  return typeof value === 'string' && (ERROR_CODES as readonly string[]).includes(value);
}

/**
 * Turns whatever a rejected call carried into an `IpcError`: an error record keeps its code,
 * message and details; a plain text (the command layer's argument errors, "Command x not found")
 * or anything else becomes INTERNAL with that text.
 */
export function toIpcError(raw: unknown): IpcError {
  if (raw instanceof IpcError) return raw;
  if (raw !== null && typeof raw === 'object') {
    const rec = raw as Record<string, unknown>;
    if (isErrorCode(rec.code) && typeof rec.message === 'string') {
      return new IpcError(rec.code, rec.message, 'details' in rec ? rec.details : undefined);
    }
    if (raw instanceof Error) return new IpcError('INTERNAL', raw.message);
    if (typeof rec.message === 'string') return new IpcError('INTERNAL', rec.message);
    return new IpcError('INTERNAL', safeJson(raw));
  }
  if (typeof raw === 'string') return new IpcError('INTERNAL', raw);
  return new IpcError('INTERNAL', raw === undefined ? 'unknown error' : safeJson(raw));
}

function safeJson(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** A cancelled operation is INTERNAL with details {"cancelled": true}. */
export function isCancelled(error: AppError | IpcError): boolean {
  const d = error.details as { cancelled?: unknown } | null | undefined;
  return error.code === 'INTERNAL' && d !== null && typeof d === 'object' && d.cancelled === true;
}

/**
 * A refusal of the commands that hand a folder or a link to the desktop ("Couldn't open the
 * folder: {}", "Couldn't open the logs folder: {}", "Couldn't open the LARP folder: {}",
 * "Couldn't open the link: {}"): INTERNAL, their own words, and the system's reason after them.
 */
export function isOpenFailure(error: AppError | IpcError): boolean {
  return error.code === 'INTERNAL' && /^Couldn't open the (folder|logs folder|LARP folder|link): /u.test(error.message);
}

/** Checks a reply or payload against its record; a mismatch is INTERNAL "unexpected data shape: {}". */
export function parseShape<T>(schema: z.ZodType<T>, value: unknown): T {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  const where = issue && issue.path.length ? `${issue.path.join('.')}: ` : '';
  throw new IpcError('INTERNAL', `unexpected data shape: ${where}${issue?.message ?? 'invalid'}`);
}

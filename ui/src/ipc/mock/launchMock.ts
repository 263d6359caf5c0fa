import type { ErrorCode } from '../errors';
import type { GameInstall } from '../schemas';

type Handler = (args: Record<string, unknown>) => unknown;
type OptionValue = boolean | string | string[];

interface Deps {
  games: GameInstall[];
  err: (code: ErrorCode, message: string) => never;
}

interface OptionDef {
  id: string;
  type: 'toggle' | 'choice' | 'multi';
  label: string;
  description: string | null;
  choices: { value: string; label: string; description: string | null }[];
  value: OptionValue;
}

interface MethodDef {
  id: string;
  name: string;
  version: string;
  summary: string;
  provides: string[];
  fileNames: string[];
  url: string | null;
  launch: unknown;
  options: OptionDef[];
  authors: string[];
  programLabel: string | null;
  programDescription: string | null;
  checks: { label: string; status: 'passed' | 'failed' | 'warning' | 'unknown'; message: string | null }[];
}

/** What an install stores about its chosen method: the confirmed definition, program and values. */
interface Binding {
  method: MethodDef;
  program: string | null;
  options: Record<string, OptionValue>;
}

/** The folder of the outside launcher on this PC and its program, as the mock's file picker answers. */
export const LAUNCHER_ROOT = '/home/player/Games/Launchers/VAD-IROR';
export const PICKED_PROGRAM = `${LAUNCHER_ROOT}/larp.exe`;

const choice = (value: string, label: string) => ({ value, label, description: null });

/** The launch methods the library offers: the outside launcher and a small loader bootstrap. */
export const METHODS: MethodDef[] = [
  {
    id: 'quorvel/vad-iror',
    name: 'VAD-IROR',
    version: '2.4.0',
    summary: 'Starts the game through the VAD-IROR launcher and its script runtime.',
    provides: ['scripts', 'qv6-native-v1'],
    fileNames: ['larp.exe', 'larp-nerr.exe'],
    url: 'https://vad-iror.example',
    launch: {
      args: ['--game', '{game}/game_scarlett_master.exe'],
      checks: [{ exists: '{launcher}/runtime/core.dll', label: 'Script runtime', message: 'The script runtime is missing.' }],
      env: { QUORVEL_LARP_PROFILE: '{option:profile}' },
      processNames: ['larp.exe', 'larp-nerr.exe'],
      program: { fileNames: ['larp.exe', 'larp-nerr.exe'], label: 'VAD-IROR launcher', url: 'https://vad-iror.example' },
      roots: { launcher: '{program_dir}' },
    },
    options: [
      { id: 'console', type: 'toggle', label: 'Open the script console', description: 'Shows the runtime console next to the game.', choices: [], value: false },
      { id: 'profile', type: 'choice', label: 'Launcher profile', description: null, choices: [choice('default', 'Default'), choice('safe', 'Safe mode'), choice('dev', 'Developer')], value: 'default' },
      { id: 'modules', type: 'multi', label: 'Modules', description: null, choices: [choice('hud', 'HUD'), choice('radio', 'Radio'), choice('traffic', 'Traffic')], value: ['hud'] },
    ],
    authors: ['VAD team'],
    programLabel: 'VAD-IROR launcher',
    programDescription: 'larp.exe (or larp-nerr.exe) in the launcher folder.',
    checks: [{ label: 'Script runtime', status: 'passed', message: null }],
  },
  {
    id: 'quorvel/asi-bootstrap',
    name: 'ASI Bootstrap',
    version: '1.1.0',
    summary: 'Loads ASI plug-ins before the game starts.',
    provides: ['asi'],
    fileNames: ['asi-bootstrap.exe'],
    url: null,
    launch: { args: ['--target', '{game}/game_scarlett_master.exe'], program: { fileNames: ['asi-bootstrap.exe'] } },
    options: [],
    authors: ['Bootstrap authors'],
    programLabel: null,
    programDescription: null,
    checks: [],
  },
];

/** A stand-in for the files' SHA-256 revision: 64 lower-case hexadecimal digits of the text. */
export function mockRevision(text: string): string {
  let out = '';
  for (let round = 0; round < 8; round++) {
    let h = 0x811c9dc5 ^ round;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 0x01000193) >>> 0;
    }
    out += h.toString(16).padStart(8, '0');
  }
  return out;
}

interface LarpFieldDef {
  section: string;
  key: string;
  value: string;
  choices: string[];
  restart: boolean;
  min: number | null;
  max: number | null;
}

const LARP_SCHEMA: Record<'options' | 'settings' | 'controls', { path: string; fields: LarpFieldDef[] }> = {
  options: {
    path: 'options.ini',
    fields: [
      { section: '', key: 'frame_rate', value: '60', choices: ['30', '40', '60'], restart: true, min: null, max: null },
      { section: '', key: 'language', value: 'en', choices: [], restart: false, min: null, max: null },
    ],
  },
  settings: {
    path: '7952987A/settings.ini',
    fields: [
      { section: 'picture', key: 'gamma', value: '15', choices: [], restart: false, min: 0, max: 30 },
      { section: 'picture', key: 'hdr', value: 'off', choices: ['off', 'on'], restart: true, min: null, max: null },
    ],
  },
  controls: {
    path: 'controls.ini',
    fields: [{ section: 'mouse', key: 'sensitivity', value: '50', choices: [], restart: false, min: 1, max: 100 }],
  },
};
type LarpFile = keyof typeof LARP_SCHEMA;
const keyOf = (f: { section: string; key: string }) => (f.section ? `${f.section}.${f.key}` : f.key);

/**
 * The mock's launch methods, launch set-ups and the VAD-IROR launcher's files. The files keep
 * revisions like the native side: a save or sync with a stale revision is refused, so a write by
 * someone else in between (a second call through the mock) shows the page's reload.
 */
export function launchMockHandlers({ games, err }: Deps): Record<string, Handler> {
  const bindings = new Map<string, Binding>();
  // The launcher's files: which exist and what they hold, by document.
  const files: Record<LarpFile, Record<string, string> | null> = { options: null, settings: null, controls: null };
  let gameDir: string | null = null;

  const install = (id: unknown) =>
    games.find((g) => g.id === id) ?? err('NOT_FOUND', `Game install \`${typeof id === 'string' ? id : ''}\` was not found.`);
  const defaults = (m: MethodDef) => Object.fromEntries(m.options.map((o) => [o.id, o.value]));
  const valid = (o: OptionDef, v: unknown): v is OptionValue => {
    const values = o.choices.map((c) => c.value);
    if (o.type === 'toggle') return typeof v === 'boolean';
    if (o.type === 'choice') return typeof v === 'string' && values.includes(v);
    return Array.isArray(v) && v.every((x) => typeof x === 'string' && values.includes(x));
  };
  const describe = (m: MethodDef, g: GameInstall, b: Binding | undefined, selected: boolean) => {
    const sameBinding = b && b.method.id === m.id ? b : undefined;
    const build = g.build.version;
    return {
      id: m.id,
      name: m.name,
      version: m.version,
      summary: m.summary,
      provides: m.provides,
      fileNames: m.fileNames,
      url: m.url,
      launch: m.launch,
      options: m.options.map((o) => {
        const stored = sameBinding?.options[o.id];
        return { ...o, value: stored !== undefined && valid(o, stored) ? stored : o.value };
      }),
      supportsBuild: build ? true : null,
      selected,
      needsConfirmation: !selected,
      detectedProgram: sameBinding?.program ?? null,
      authors: m.authors,
      inLibrary: true,
      programLabel: m.programLabel,
      programDescription: m.programDescription,
      compatibility: [
        build
          ? { kind: 'build', label: `Game build ${build}`, status: 'passed', message: null }
          : { kind: 'build', label: 'Game build', status: 'unknown', message: 'The build of this game install is not known.' },
        ...m.checks.map((c) => ({ kind: 'check', ...c })),
      ],
    };
  };
  const setup = (g: GameInstall) => {
    const b = bindings.get(g.id);
    const issues: { code: string; message: string }[] = [];
    if (b && !b.program) {
      issues.push({
        code: 'programMissing',
        message: `Quorvel doesn't know where ${b.method.name} is installed. Locate ${b.method.fileNames.join(' or ')} in Settings › Game installs.`,
      });
    }
    return {
      installId: g.id,
      method: b ? describe(b.method, g, b, true) : null,
      program: b?.program ?? null,
      issues,
      ready: issues.length === 0,
      directLaunch: true,
      launcherRoot: b?.program ? b.program.replace(/[\\/][^\\/]*$/u, '') : null,
      update: null,
    };
  };

  /** The checks every launcher command makes before it touches a file. */
  const larpProgram = (g: GameInstall) => {
    const b = bindings.get(g.id);
    if (!b || b.method.id !== 'quorvel/vad-iror') return err('VALIDATION', 'Select VAD-IROR first.');
    return b.program ?? err('VALIDATION', 'Locate larp.exe or larp-nerr.exe first.');
  };
  const notRunning = (g: GameInstall) => {
    if (g.running) err('GAME_RUNNING', 'GTA VI is running. Close the game first, then try again.');
  };
  const root = (program: string) => program.replace(/[\\/][^\\/]*$/u, '');
  const docPath = (program: string, file: LarpFile) => `${root(program)}/${LARP_SCHEMA[file].path}`;
  const docRevision = (program: string, file: LarpFile) => {
    const content = files[file];
    return mockRevision(`${docPath(program, file)}\0${content ? 1 : 0}${content ? JSON.stringify(content) : ''}`);
  };
  const gameDirPath = (program: string) => `${root(program)}/game-dir.txt`;
  const gameDirRevision = (program: string) => mockRevision(`${gameDirPath(program)}\0${gameDir === null ? 0 : 1}${gameDir ?? ''}`);
  const view = (program: string) => ({
    root: root(program),
    gameDirectory: gameDir,
    gameDirectoryRevision: gameDirRevision(program),
    documents: (Object.keys(LARP_SCHEMA) as LarpFile[]).map((file) => ({
      file,
      path: docPath(program, file),
      revision: docRevision(program, file),
      exists: files[file] !== null,
      fields: LARP_SCHEMA[file].fields.map((f) => ({ file, ...f, value: files[file]?.[keyOf(f)] ?? f.value })),
    })),
  });

  return {
    launch_methods_list: (a) => {
      const g = install(a.installId);
      const b = bindings.get(g.id);
      return METHODS.map((m) => describe(m, g, b, b?.method === m));
    },
    launch_setup_get: (a) => setup(install(a.installId)),
    launch_setup_set: (a) => {
      const g = install(a.installId);
      const change = (a.change ?? {}) as { method?: unknown; program?: unknown; options?: Record<string, unknown> | null; confirmed?: boolean };
      notRunning(g);
      const stored = bindings.get(g.id);
      let next: Binding | undefined = stored;
      if (change.method === null) next = undefined;
      else if (typeof change.method === 'string') {
        const ref = change.method.trim();
        if (!/^[a-z0-9-]{2,39}\/[a-z0-9-]{2,63}$/u.test(ref)) err('VALIDATION', `"${change.method}" is not a launch method.`);
        const m = METHODS.find((x) => x.id === ref) ?? err('NOT_FOUND', `Mod loader \`${ref}\` was not found.`);
        next = stored?.method.id === m.id ? { ...stored, method: m } : { method: m, program: null, options: defaults(m) };
      }
      if ((change.program !== undefined || change.options != null) && !next) err('VALIDATION', 'Choose a mod loader before setting its program or options.');
      if (next && change.program !== undefined) {
        if (change.program === null) next = { ...next, program: null };
        else {
          const path = String(change.program).trim();
          if (!path) err('VALIDATION', "Choose the launcher's program file.");
          const name = path.split(/[\\/]/u).pop()!.toLowerCase();
          if (!next.method.fileNames.includes(name)) err('VALIDATION', `${path} is not the program of ${next.method.name}. Choose ${next.method.fileNames.join(' or ')}.`);
          next = { ...next, program: path };
        }
      }
      if (next && change.options) {
        const method = next.method;
        const entries = Object.entries(change.options).sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0));
        for (const [id, value] of entries) {
          const o = method.options.find((x) => x.id === id) ?? err('VALIDATION', `This mod loader has no option \`${id}\`.`);
          if (!valid(o, value)) err('VALIDATION', `That is not a valid value for the option "${o.label}".`);
        }
        next = { ...next, options: { ...next.options, ...(Object.fromEntries(entries) as Record<string, OptionValue>) } };
      }
      if (next && next.method !== stored?.method && !change.confirmed) {
        err(
          'PERMISSION_DENIED',
          `Permission denied: ${next.method.name} ${next.method.version} was not confirmed. A mod loader starts a program on this computer with arguments its author chose, so Quorvel shows you the definition and asks first.`,
        );
      }
      if (next) bindings.set(g.id, next);
      else bindings.delete(g.id);
      return setup(g);
    },
    larp_config_get: (a) => view(larpProgram(install(a.installId))),
    larp_config_save: (a) => {
      const g = install(a.installId);
      notRunning(g);
      const program = larpProgram(g);
      const change = (a.change ?? {}) as { file?: unknown; revision?: unknown; values?: Record<string, unknown> };
      const file = change.file as LarpFile;
      if (!(file in LARP_SCHEMA)) throw `invalid args \`change\` for command \`larp_config_save\`: unknown variant \`${String(file)}\``;
      if (change.revision !== docRevision(program, file)) err('CONFLICT', 'LARP settings changed on disk. Reload before saving.');
      const next = { ...(files[file] ?? {}) };
      for (const [key, raw] of Object.entries(change.values ?? {})) {
        const f = LARP_SCHEMA[file].fields.find((x) => keyOf(x) === key) ?? err('VALIDATION', `Unknown LARP setting: ${key}`);
        const value = String(raw).trim();
        if (f.choices.length && !f.choices.includes(value)) err('VALIDATION', `Unsupported value for ${key}`);
        if (f.min !== null || f.max !== null) {
          const n = Number(value);
          if (value === '' || !Number.isFinite(n)) err('VALIDATION', 'Expected a number');
          if ((f.min !== null && n < f.min) || (f.max !== null && n > f.max)) err('VALIDATION', 'Number outside the supported range');
        }
        next[key] = value;
      }
      files[file] = next;
      return view(program);
    },
    larp_folder_open: (a) => {
      larpProgram(install(a.installId));
      if (!['root', 'data', 'cache', 'logs'].includes(String(a.folder))) err('VALIDATION', 'Unknown LARP folder');
      return null;
    },
    larp_game_directory_sync: (a) => {
      const g = install(a.installId);
      const program = larpProgram(g);
      notRunning(g);
      if (a.revision !== gameDirRevision(program)) err('CONFLICT', 'game-dir.txt changed. Reload before synchronizing.');
      gameDir = g.root;
      return view(program);
    },
  };
}

import type { AuthState, GameInstall } from '../schemas';
import type { ErrorCode } from '../errors';
import { launchMockHandlers, PICKED_PROGRAM } from './launchMock';

type Handler = (args: Record<string, unknown>) => unknown;

interface Deps {
  games: GameInstall[];
  err: (code: ErrorCode, message: string) => never;
  auth: () => AuthState;
  startJob: (kind: 'migrate', label: string, steps?: number, onDone?: () => void) => { jobId: string };
  /** The staging check's sameVolume answer (undefined leaves the key out). */
  sameVolume: () => boolean | undefined;
}

/** Two installs the mock "finds" on this PC. */
export const DETECTED = [
  { store: 'steam', root: '/home/player/Games/GTA VI', build: { version: '1.0.2', status: 'known' } },
  { store: 'rockstar', root: '/home/player/Games/Rockstar Games/Grand Theft Auto VI', build: { version: '1.0.2', status: 'known' } },
] as const;

/** The folder the mock's folder picker answers with. */
export const PICKED_FOLDER = '/mnt/fast/Quorvel';

const sameFolder = (a: string, b: string) => {
  const norm = (s: string) => s.replaceAll('\\', '/').replace(/\/+$/u, '').toLowerCase();
  return norm(a) === norm(b);
};

/** The mock's game installs, pickers and account set-up: installs can be found, added and removed. */
export function setupMockHandlers({ games, err, auth, startJob, sameVolume }: Deps): Record<string, Handler> {
  const byId = (id: unknown) => games.find((g) => g.id === id) ?? err('NOT_FOUND', 'Game install not found.');
  return {
    games_detect: () => DETECTED.map((d) => ({ ...d, build: { ...d.build }, alreadyAdded: games.some((g) => sameFolder(g.root, d.root)) })),
    games_add: (a) => {
      const root = typeof a.path === 'string' ? a.path : err('VALIDATION', 'Choose the game folder.');
      if (games.some((g) => sameFolder(g.root, root))) err('CONFLICT', 'This game folder was already added.');
      const found = DETECTED.find((d) => sameFolder(d.root, root));
      const id = `gi_${games.length + 1}`;
      const g: GameInstall = {
        id,
        store: found?.store ?? 'manual',
        root,
        build: { version: '1.0.2', status: 'known' },
        deployMethod: 'auto',
        active: games.length === 0,
        ready: true,
        running: false,
        gsdRevision: 14,
        stagingRoot: `/home/player/.local/share/Quorvel/staging/${id}`,
        stagingSameVolume: true,
      };
      games.push(g);
      return { ...g };
    },
    games_set_active: (a) => {
      const target = byId(a.id);
      for (const g of games) g.active = g === target;
      return { ...target };
    },
    games_remove: (a) => {
      const target = byId(a.id);
      if (target.running) err('GAME_RUNNING', 'Close the game first.');
      games.splice(games.indexOf(target), 1);
      if (target.active && games[0]) games[0].active = true;
      return null;
    },
    games_set_deploy_method: (a) => {
      const target = byId(a.id);
      const method = String(a.method);
      if (!['auto', 'hardlink', 'copy', 'symlink'].includes(method)) err('VALIDATION', `Unknown deploy method ${method}.`);
      target.deployMethod = method;
      return { ...target };
    },
    games_staging_check: (a) => {
      const target = byId(a.id);
      const same = sameVolume();
      return {
        from: target.stagingRoot,
        to: String(a.path),
        ...(same === undefined ? {} : { sameVolume: same }),
        sizeBytes: 2_400_000_000,
        freeBytes: 512_000_000_000,
        redeploy: true,
      };
    },
    games_staging_move: (a) => {
      const target = byId(a.id);
      const to = String(a.path);
      return startJob('migrate', 'Moving the library folder', 4, () => {
        target.stagingRoot = to;
        target.stagingSameVolume = sameVolume();
      });
    },
    diagnostics_share: () => {
      const state = auth().state;
      if (state !== 'signedIn') err('VALIDATION', 'Log sharing requires a signed-in account.');
      return 'r-42';
    },
    caches_clear: () => ({ freedBytes: 148_000_000 }),
    pick_folder: () => PICKED_FOLDER,
    // Only a program (an .exe) is picked in the mock; other file pickers are left closed.
    pick_file: (a) => (Array.isArray(a.extensions) && a.extensions.includes('exe') ? PICKED_PROGRAM : null),
    ...launchMockHandlers({ games, err }),
  };
}

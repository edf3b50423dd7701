import { db } from '@/shared/lib/bridge';
import { errorText } from '@/shared/lib/utils';
import type { CliTool, LaunchConfig, Project, RecentProject } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export const MAX_RECENT_PROJECTS = 5;

export interface ProjectSlice {
  projectPath: string | null;
  projectName: string;
  projectId: string | null;
  defaultCli: string | null;
  recentProjects: RecentProject[];
  cliTools: CliTool[];
  launchConfigs: LaunchConfig[];
  lastLaunchConfigId: string | null;
  setProject: (project: { path: string; name: string; id?: string | null; defaultCli?: string | null }) => void;
  clearProject: () => void;
  setProjectId: (id: string | null, defaultCli?: string | null) => void;
  /** The AI tool a project without saved tabs starts with; saved on the project record when it is known. */
  setDefaultCli: (cli: string | null) => void;
  setRecentProjects: (recent: RecentProject[]) => void;
  addRecent: (recent: RecentProject) => void;
  setCliTools: (tools: CliTool[]) => void;
  setLaunchConfigs: (configs: LaunchConfig[]) => void;
  loadProjectFromDB: () => Promise<void>;
}

/** The five most recently opened projects, newest first. */
export function recentFromProjects(projects: Project[]): RecentProject[] {
  return [...projects]
    .sort((a, b) => b.last_opened - a.last_opened)
    .slice(0, MAX_RECENT_PROJECTS)
    .map((p) => ({ name: p.name, path: p.path }));
}

export const createProjectSlice: SliceCreator<ProjectSlice> = (set, get) => ({
  projectPath: null,
  projectName: '',
  projectId: null,
  defaultCli: null,
  recentProjects: [],
  cliTools: [],
  launchConfigs: [],
  lastLaunchConfigId: null,
  setProject: ({ path, name, id = null, defaultCli = null }) =>
    set({ projectPath: path, projectName: name, projectId: id, defaultCli }),
  clearProject: () => set({ projectPath: null, projectName: '', projectId: null, defaultCli: null, launchConfigs: [] }),
  setProjectId: (id, defaultCli = null) => set({ projectId: id, defaultCli }),
  setDefaultCli: (cli) => {
    set({ defaultCli: cli });
    const { projectId } = get();
    if (projectId)
      db.projects
        .update(projectId, { default_cli: cli ?? undefined })
        .catch((e) => console.error('[DB] setDefaultCli:', errorText(e)));
  },
  setRecentProjects: (recent) => set({ recentProjects: recent.slice(0, MAX_RECENT_PROJECTS) }),
  addRecent: (recent) =>
    set((s) => ({
      recentProjects: [recent, ...s.recentProjects.filter((r) => r.path !== recent.path)].slice(0, MAX_RECENT_PROJECTS),
    })),
  setCliTools: (tools) => set({ cliTools: tools }),
  setLaunchConfigs: (configs) => set({ launchConfigs: configs }),
  loadProjectFromDB: async () => {
    try {
      set({ recentProjects: recentFromProjects(await db.projects.list()) });
    } catch (e) {
      console.error('[DB] loadProjectFromDB:', e);
    }
  },
});
